#include "core/image_conversion.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/image_tables.h"
#include "core/console_interaction.h"
#include "core/plain_sectors.h"
#include "dos/dos_names.h"
#include "platform/target_tree.h"

namespace flopex {

namespace {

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
  Conversion(RunState& run, DiskImage& image) : run_(run), sectors_(image) {}

  bool plan() { return sectors_.plan(); }
  uint64_t outputBytes() const { return sectors_.bytes(); }
  // Those stored as read with an error and, with /G, those filled.
  uint32_t damagedSectors() const { return static_cast<uint32_t>(damaged_.size()); }

  ExpandResult writeTo(Handle output) {
    const auto write = [&](std::span<const uint8_t> bytes) {
      return run_.host.files.write(output, bytes);
    };
    switch (sectors_.readAll(run_.options.ignoreErrors, write, &damaged_)) {
      case PlainSectors::Outcome::Done: return ExpandResult::ExpandOk;
      case PlainSectors::Outcome::ReadFailed: return ExpandResult::ImageBad;
      case PlainSectors::Outcome::Refused: return ExpandResult::DiskWriteError;
    }
    return ExpandResult::ImageBad;
  }

 private:
  RunState& run_;
  PlainSectors sectors_;
  std::vector<uint32_t> damaged_;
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
