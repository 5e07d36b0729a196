#pragma once
// The manifest of a run (/J or /X): per image, its record (the image file
// and its plain image read whole and hashed), the records of its files and
// directories as its walk reports them, and its result.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/damage_report.h"
#include "core/disk_image.h"
#include "core/entry_recorder.h"
#include "core/manifest_record.h"
#include "core/run_state.h"

namespace flopex {

class ImageManifest {
 public:
  explicit ImageManifest(std::unique_ptr<ManifestWriter> writer);
  ~ImageManifest();

  // After the image's report line.
  void beginImage(RunState& run, const std::string& name, DiskImage& image);
  // Hears the image's walk; `target` is where it writes, none for a
  // catalogue (/I), which writes nothing.
  WalkReport& walkReport(RunState& run, std::optional<std::string> target);
  // After the image's result line: its entries and its result.
  // `damage`, where the image was walked, is what its damage lines name:
  // the result counts those places, broken chains included.
  void endImage(const std::string& name, const TextPair& result, uint32_t datesNotSet,
                const DamageReport* damage = nullptr);
  // After the last image.
  void finish();

 private:
  class SideBySide;
  // Boot sector, FAT and root directory that hold a damaged sector.
  uint32_t damagedSystemAreas() const;
  // The image's record, once its digests are in; it goes first.
  void writePendingImage();

  std::unique_ptr<ManifestWriter> writer_;
  DiskGeometry geometry_;
  uint32_t sectorBytes_ = 0;
  std::vector<uint32_t> damaged_;  // sectors of the plain image that cannot be read
  std::optional<EntryRecorder> recorder_;
  std::optional<ImageRecord> pending_;
  std::unique_ptr<SideBySide> side_;
  bool rawWanted_ = false;
};

}  // namespace flopex
