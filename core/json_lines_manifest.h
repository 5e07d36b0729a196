#pragma once
// The manifest as JSON Lines: one object per line, UTF-8, written as the
// records come.

#include "core/manifest_record.h"
#include "platform/console_keys.h"

namespace flopex {

class JsonLinesManifest : public ManifestWriter {
 public:
  explicit JsonLinesManifest(ConsoleKeys& out) : out_(out) {}
  void image(const ImageRecord& record) override;
  void entry(const EntryRecord& record) override;
  void result(const ResultRecord& record) override;
  void finish() override;

 private:
  ConsoleKeys& out_;
};

// The lines themselves, without the line end.
std::string jsonImageLine(const ImageRecord& record);
std::string jsonEntryLine(const EntryRecord& record);
std::string jsonResultLine(const ResultRecord& record);

}  // namespace flopex
