#include "core/image_conversion.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/image_tables.h"
#include "core/console_interaction.h"
#include "dos/dos_names.h"
#include "platform/target_tree.h"

namespace flopex {

namespace {

// What /G writes for a sector that cannot be read: the filler of sectors
// a container does not store.
constexpr uint8_t kUnreadableFiller = 0xF6;

ConversionResult failed(ExpandResult why) { return {ConversionResult::Kind::Failed, why}; }

// The temporary output file, removed again unless it was put in place.
class TemporaryOutput {
 public:
  TemporaryOutput(OutputFiles& outputs, Handle file) : outputs_(outputs), file_(file) {}
  ~TemporaryOutput() {
    if (file_ != kNoHandle) outputs_.discardTemporaryFile(file_);
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  Handle handle() const { return file_; }
  bool commit() {
    const Handle file = file_;
    file_ = kNoHandle;
    return outputs_.commitTemporaryFile(file);
  }

 private:
  OutputFiles& outputs_;
  Handle file_;
};

// The directory the output file lies in, as a path that can be opened: a
// root ("\\", "C:\\") or a bare drive as it stands, any other directory
// without its last separator, "." for none.
std::string outputDirectory(const std::string& outputPath) {
  const std::string_view directory = splitSearchPattern(outputPath).directory;
  if (directory.empty()) return ".";
  const bool root = directory.size() == 1 || (directory.size() == 3 && directory[1] == ':');
  if (root || directory.back() == ':') return std::string(directory);
  return std::string(directory.substr(0, directory.size() - 1));
}

// Is there room for the whole output? Asked as the expansion asks it.
bool outputFits(TargetTree& tree, const std::string& outputPath, uint64_t bytes) {
  const Opened directory = tree.openDirectory(outputDirectory(outputPath));
  if (!directory.ok()) return true;  // creating the file will tell
  const int32_t free = freeSpaceOrMost(tree, directory.handle);
  tree.closeDirectory(directory.handle);
  return static_cast<uint64_t>(free) >= bytes;
}

class Conversion {
 public:
  Conversion(RunState& run, DiskImage& image) : run_(run), image_(image) {}

  // Sector size and count from the image in hand; false when it has none.
  bool plan() {
    const auto stored = image_.storedSectors();
    if (!stored || stored->sectorBytes == 0) return false;
    sectorBytes_ = stored->sectorBytes;
    // No stored sector is dropped, and the diskette is whole even where
    // the container ends early.
    sectorCount_ = std::max<uint32_t>(stored->count, image_.layout().geometry.totalSectors);
    return sectorCount_ != 0;
  }

  uint64_t outputBytes() const { return uint64_t{sectorCount_} * sectorBytes_; }

  ExpandResult writeTo(Handle output) {
    const uint32_t perChunk = std::max<uint32_t>(1, kOutputBufferBytes / sectorBytes_);
    std::vector<uint8_t> chunk(size_t{perChunk} * sectorBytes_);
    std::vector<SectorSoundness> soundness(perChunk);
    for (uint32_t first = 0; first < sectorCount_; first += perChunk) {
      const uint32_t count = std::min(perChunk, sectorCount_ - first);
      const auto bytes = std::span(chunk).first(size_t{count} * sectorBytes_);
      if (!readSectors(first, bytes, std::span(soundness).first(count))) {
        return ExpandResult::ImageBad;
      }
      if (!run_.host.files.write(output, bytes)) return ExpandResult::DiskWriteError;
    }
    return ExpandResult::ExpandOk;
  }

 private:
  // A chunk that fails is read again sector by sector, so that each
  // sector gives its own answer and /G fills only those that cannot be
  // read.
  bool readSectors(uint32_t first, std::span<uint8_t> bytes, std::span<SectorSoundness> soundness) {
    if (image_.readSectors(first, bytes, soundness)) return true;
    for (uint32_t k = 0; k < soundness.size(); ++k) {
      const auto sector = bytes.subspan(size_t{k} * sectorBytes_, sectorBytes_);
      if (image_.readSectors(first + k, sector, soundness.subspan(k, 1))) continue;
      if (!run_.options.ignoreErrors) return false;
      std::fill(sector.begin(), sector.end(), kUnreadableFiller);
    }
    return true;
  }

  RunState& run_;
  DiskImage& image_;
  uint32_t sectorBytes_ = 0;
  uint32_t sectorCount_ = 0;
};

ExpandResult createFailure(DosError error) {
  return error == DosError::WriteProtected ? ExpandResult::WriteProtected
                                           : ExpandResult::DiskWriteError;
}

ConversionResult convertOpenImage(RunState& run, Conversion& conversion, Handle image,
                                  const std::string& outputPath) {
  OutputFiles& outputs = run.host.outputs;
  const auto imageIdentity = outputs.fileIdentity(image);
  const auto outputIdentity = outputs.pathIdentity(outputPath);
  // Without the image's identity no output can be shown to differ from it.
  if (!imageIdentity || (outputIdentity && *outputIdentity == *imageIdentity)) {
    return {ConversionResult::Kind::OutputIsInput};
  }
  if (!conversion.plan()) return failed(ExpandResult::ImageBad);
  if (outputIdentity) {
    const OverwritePolicy policy{run.options.overwriteAll, run.options.onlyNewFiles};
    if (!askReplaceFile(run.host.console, run.console, outputPath, policy)) {
      return {ConversionResult::Kind::NotReplaced};
    }
  }
  if (!outputFits(run.host.tree, outputPath, conversion.outputBytes())) {
    return failed(ExpandResult::DiskFull);
  }
  const Opened created = outputs.createTemporaryFile(outputPath);
  if (!created.ok()) return failed(createFailure(created.error));
  TemporaryOutput output(outputs, created.handle);
  const ExpandResult written = conversion.writeTo(output.handle());
  if (written != ExpandResult::ExpandOk) return failed(written);
  // A time that cannot be set does not spoil the image's sectors.
  outputs.copyModificationTime(image, output.handle());
  if (!output.commit()) return failed(ExpandResult::DiskWriteError);
  return {ConversionResult::Kind::Converted, ExpandResult::ExpandOk};
}

}  // namespace

ConversionResult convertImage(RunState& run, DiskImage& image, const std::string& outputPath) {
  if (!image.file().ok()) return failed(ExpandResult::ImageBad);
  Conversion conversion(run, image);
  return convertOpenImage(run, conversion, image.file().handle(), outputPath);
}

std::string rawImageName(const std::string& baseName) {
  const bool upper = std::any_of(baseName.begin(), baseName.end(),
                                 [](char c) { return c >= 'A' && c <= 'Z'; });
  return baseName + (upper ? ".IMA" : ".ima");
}

}  // namespace flopex
