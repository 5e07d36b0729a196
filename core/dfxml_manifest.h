#pragma once
// The manifest as one DFXML document: the program, the image files, then
// one volume per image holding a fileobject per file and directory. The
// schema wants every image file named before the first volume, so the
// volumes are gathered and the document is written whole at the end.

#include <string>
#include <vector>

#include "core/manifest_record.h"
#include "platform/console_keys.h"

namespace flopex {

class DfxmlManifest : public ManifestWriter {
 public:
  explicit DfxmlManifest(ConsoleKeys& out) : out_(out) {}
  void image(const ImageRecord& record) override;
  void entry(const EntryRecord& record) override;
  void result(const ResultRecord& record) override;
  void finish() override;

 private:
  ConsoleKeys& out_;
  std::vector<std::string> imageNames_;
  std::string volumes_;
  bool volumeOpen_ = false;
};

// One fileobject element, indented as inside a volume.
std::string dfxmlFileObject(const EntryRecord& record);

}  // namespace flopex
