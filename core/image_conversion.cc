#include "core/image_conversion.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/image_tables.h"
#include "core/console_interaction.h"
#include "core/plain_image_extent.h"
#include "dos/dos_names.h"
#include "platform/target_tree.h"

namespace flopex {

namespace {

// What /G writes for a sector that cannot be read: the filler of sectors
// a container does not store.
constexpr uint8_t kUnreadableFiller = 0xF6;

ConversionResult failed(ExpandResult why) { return {ConversionResult::Kind::Failed, why}; }

// The output's directory, held from the first look at the output's name
// to the rename.
class HeldOutputDirectory {
 public:
  HeldOutputDirectory(OutputFiles& outputs, Handle directory)
      : outputs_(outputs), directory_(directory) {}
  ~HeldOutputDirectory() { outputs_.releaseOutputDirectory(directory_); }
  HeldOutputDirectory(const HeldOutputDirectory&) = delete;
  HeldOutputDirectory& operator=(const HeldOutputDirectory&) = delete;

  Handle handle() const { return directory_; }
  OutputEntry entry() { return outputs_.outputEntry(directory_); }

 private:
  OutputFiles& outputs_;
  Handle directory_;
};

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
  CommitResult commit(const std::optional<FileIdentity>& replacing) {
    const CommitResult result = outputs_.commitTemporaryFile(file_, replacing);
    if (result != CommitResult::NameTaken) file_ = kNoHandle;
    return result;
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
    if (!stored) return false;
    const std::optional<uint32_t> count = plainImageSectors(image_.layout().geometry, *stored);
    if (!count) return false;
    sectorBytes_ = stored->sectorBytes;
    sectorCount_ = *count;
    return sectorCount_ != 0;
  }

  uint64_t outputBytes() const { return uint64_t{sectorCount_} * sectorBytes_; }
  uint32_t damagedSectors() const { return damagedSectors_; }

  ExpandResult writeTo(Handle output) {
    const uint32_t perChunk = std::max<uint32_t>(1, kOutputBufferBytes / sectorBytes_);
    std::vector<uint8_t> chunk(size_t{perChunk} * sectorBytes_);
    std::vector<SectorSoundness> soundness(perChunk);
    for (uint32_t first = 0; first < sectorCount_; first += perChunk) {
      const uint32_t count = std::min(perChunk, sectorCount_ - first);
      const auto bytes = std::span(chunk).first(size_t{count} * sectorBytes_);
      const auto sounds = std::span(soundness).first(count);
      if (!readSectors(first, bytes, sounds)) return ExpandResult::ImageBad;
      // Written as stored, but not sound: counted as the F6h of /G are.
      damagedSectors_ += static_cast<uint32_t>(
          std::count(sounds.begin(), sounds.end(), SectorSoundness::ReadWithError));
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
      ++damagedSectors_;
    }
    return true;
  }

  RunState& run_;
  DiskImage& image_;
  uint32_t sectorBytes_ = 0;
  uint32_t sectorCount_ = 0;
  uint32_t damagedSectors_ = 0;
};

ExpandResult createFailure(DosError error) {
  return error == DosError::WriteProtected ? ExpandResult::WriteProtected
                                           : ExpandResult::DiskWriteError;
}

// How often a name that keeps being taken under the conversion is looked
// at again before the conversion gives up.
constexpr int kCommitAttempts = 8;

// What may stand under the output's name: nothing, or a plain file that
// is replaced with consent. Devices, FIFOs, links and directories are
// refused without being opened.
bool mayStandThere(const OutputEntry& entry) {
  return entry.kind == OutputEntry::Kind::None || entry.kind == OutputEntry::Kind::PlainFile;
}

// The consent for what stands under the name: no identity where nothing
// stands (nothing is to be replaced), the identity of the plain file the
// user agreed to lose, or nullopt where the user did not agree.
std::optional<std::optional<FileIdentity>> consentFor(RunState& run, const OutputEntry& entry,
                                                      const std::string& outputPath) {
  if (entry.kind == OutputEntry::Kind::None) return std::optional<FileIdentity>{};
  const OverwritePolicy policy{run.options.overwriteAll, run.options.onlyNewFiles};
  const std::string shown = run.host.paths.hostPathText(outputPath);
  if (!askReplaceFile(run.host.console, run.console, shown, policy)) return std::nullopt;
  return entry.identity;
}

ConversionResult convertOpenImage(RunState& run, Conversion& conversion, Handle image,
                                  const std::string& outputPath) {
  OutputFiles& outputs = run.host.outputs;
  const auto imageIdentity = outputs.fileIdentity(image);
  // Without the image's identity no output can be shown to differ from it.
  if (!imageIdentity) return {ConversionResult::Kind::OutputIsInput};
  const Opened held = outputs.holdOutputDirectory(outputPath);
  if (!held.ok()) return failed(createFailure(held.error));
  HeldOutputDirectory directory(outputs, held.handle);
  OutputEntry entry = directory.entry();
  if (entry.identity == imageIdentity) return {ConversionResult::Kind::OutputIsInput};
  if (!mayStandThere(entry)) return failed(ExpandResult::DiskWriteError);
  if (!conversion.plan()) return failed(ExpandResult::ImageBad);
  auto consent = consentFor(run, entry, outputPath);
  if (!consent) return {ConversionResult::Kind::NotReplaced};
  if (!outputFits(run.host.tree, outputPath, conversion.outputBytes())) {
    return failed(ExpandResult::DiskFull);
  }
  const Opened created = outputs.createTemporaryFile(directory.handle());
  if (!created.ok()) return failed(createFailure(created.error));
  TemporaryOutput output(outputs, created.handle);
  const ExpandResult written = conversion.writeTo(output.handle());
  if (written != ExpandResult::ExpandOk) return failed(written);
  // A time that cannot be set does not spoil the image's sectors.
  outputs.copyModificationTime(image, output.handle());
  for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
    switch (output.commit(*consent)) {
      case CommitResult::Committed:
        return {ConversionResult::Kind::Converted, ExpandResult::ExpandOk,
                conversion.damagedSectors()};
      case CommitResult::Failed:
        return failed(ExpandResult::DiskWriteError);
      case CommitResult::NameTaken:
        break;
    }
    // Something appeared under the name, or changed, while the image was
    // written: it is looked at and asked about as the first was.
    entry = directory.entry();
    if (entry.identity == imageIdentity) return {ConversionResult::Kind::OutputIsInput};
    if (!mayStandThere(entry)) return failed(ExpandResult::DiskWriteError);
    consent = consentFor(run, entry, outputPath);
    if (!consent) return {ConversionResult::Kind::NotReplaced};
  }
  return failed(ExpandResult::DiskWriteError);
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
