#include "app/batch_driver.h"

#include <optional>

#include "app/conversion_run.h"
#include "app/damage_lines.h"
#include "app/image_names.h"
#include "core/console_interaction.h"
#include "core/image_listing.h"
#include "core/image_manifest.h"
#include "core/image_recognition.h"
#include "core/target_preparation.h"
#include "core/tree_expansion.h"
#include "dos/dos_names.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

// The two forms of the image run.
enum class RunForm : uint8_t { Single, Pattern };

void reportLine(RunState& run, const std::string& name, const DiskImage& image) {
  Console& out = run.console;
  out.sayCp437("  Image file:   ");
  out.hostText(name);
  out.sayCp437("   --   ");
  out.sayCp437(run.registry.formatName(image.code()));
  out.sayCp437("  --  ");
  out.sayCp437(diskTypeName(image.diskType()));
  out.endLine();
}

void sayLine(RunState& run, const TextPair& text) {
  run.console.say(text);
  run.console.endLine();
}

void expandInto(RunState& run, DiskImage& image, const std::string& name,
                const std::string& target) {
  WalkReport* report = run.manifest != nullptr ? &run.manifest->walkReport(run, target) : nullptr;
  const ExpansionOutcome outcome = expandImage(run, image, name, target, report);
  sayLine(run, expandResultMessage(outcome.result));
  if (outcome.undatedEntries > 0) {
    // The bytes are all there, but the tree is not what the diskette held.
    run.console.say(texts::kUndatedEntriesHead);
    run.console.number(outcome.undatedEntries);
    run.console.say(texts::kUndatedEntriesTail);
    run.console.endLine();
  }
  // Whatever the result, what the diskette held damaged is named, then
  // what /U did with each deleted entry (which does not change the exit code).
  sayDamageLines(run.console, outcome.damage);
  for (const RecoveryLine& line : outcome.recoveryLines) showRecoveryLine(run.console, line);
  if (outcome.result != ExpandResult::ExpandOk || outcome.undatedEntries > 0 ||
      !outcome.damage.empty()) {
    ++run.imagesNotInFull;
  }
  if (run.manifest != nullptr) {
    run.manifest->endImage(name, expandResultMessage(outcome.result), outcome.undatedEntries,
                           &outcome.damage);
  }
}

// With a manifest, /I walks and hashes the whole tree too, writing nothing.
void catalogueInto(RunState& run, DiskImage& image, const std::string& name) {
  const bool listed = image.tables() != nullptr;
  const ExpansionOutcome outcome =
      catalogueTree(run, image, name, run.manifest->walkReport(run, std::nullopt));
  // A tree that cannot be read whole is no full success either (a listing
  // that failed is counted already).
  if (listed && (outcome.result != ExpandResult::ExpandOk || !outcome.damage.empty())) {
    ++run.imagesNotInFull;
  }
  run.manifest->endImage(name, expandResultMessage(outcome.result), 0, &outcome.damage);
}

// The single form's target: the one given, or the image's base name (a
// directory beside it, never the image itself); made where missing.
std::optional<std::string> singleTarget(RunState& run, const CommandLine& commandLine,
                                        const std::string& name) {
  std::string target = commandLine.typedArgument(2);
  if (target.empty()) target = imageBaseName(name);
  if (equalsIgnoringAsciiCase(target, name)) target += ".DIR";
  if (!prepareTarget(run, target)) return std::nullopt;
  return target;
}

// The pattern form's target: the one given (as a full path) or the current
// directory, with /M a directory per image below it; made where missing.
std::optional<std::string> patternTarget(RunState& run, const CommandLine& commandLine,
                                         const std::string& name) {
  std::string target = commandLine.typedArgument(2);
  if (target.empty()) {
    target = run.host.paths.currentDirectory();
  } else {
    target = run.host.paths.fullPath(target).value_or(target);
    if (!target.empty() && target.back() == '\\') target.pop_back();
  }
  // Makes sure the directory exists before a subdirectory is made in it.
  prepareTarget(run, target);
  if (run.options.perImageDirectory) {
    target += '\\';
    target += imageBaseName(name);
  }
  if (!prepareTarget(run, target)) return std::nullopt;
  return target;
}

// What each recognised image of either form goes through: its report line,
// then the listing, the conversion or the expansion. kExitFatal ends the run.
int dispatchImage(RunState& run, const CommandLine& commandLine, RunForm form,
                  const std::string& name, DiskImage& image) {
  reportLine(run, name, image);
  if (run.manifest != nullptr) run.manifest->beginImage(run, name, image);
  if (run.options.listOnly) {
    listImage(run, image);
    if (run.manifest != nullptr) catalogueInto(run, image, name);
    return kExitNormal;
  }
  const std::string output = commandLine.typedArgument(2);
  if (run.options.convertToRaw) {
    if (form == RunForm::Single) return convertSingleImage(run, name, image, output);
    return convertPatternImage(run, name, image, output) ? kExitNormal : kExitFatal;
  }
  const std::optional<std::string> target = form == RunForm::Single
                                                ? singleTarget(run, commandLine, name)
                                                : patternTarget(run, commandLine, name);
  if (!target) {
    sayLine(run, texts::kTargetNotMade);
    return kExitFatal;
  }
  expandInto(run, image, name, *target);
  return kExitNormal;
}

}  // namespace

int expandSingleImage(RunState& run, const CommandLine& commandLine, std::string name) {
  const std::unique_ptr<DiskImage> image = recogniseImage(run, name);
  if (!image) {
    sayLine(run, texts::kFileNotFound);
    return kExitFatal;
  }
  return dispatchImage(run, commandLine, RunForm::Single, name, *image);
}

int expandImagePattern(RunState& run, const CommandLine& commandLine, const std::string& pattern) {
  uint16_t imageCount = 0;
  const std::string directory = imageDirectoryPart(pattern);
  for (const std::string& found : run.host.paths.findFiles(pattern)) {
    std::string name = directory + found;
    const std::unique_ptr<DiskImage> image = recogniseImage(run, name);
    if (!image) continue;
    if (run.options.pausePerImage) {
      pauseForKey(run.host.console, run.console, run.options.pauseEnabled);
    }
    ++imageCount;
    if (dispatchImage(run, commandLine, RunForm::Pattern, name, *image) == kExitFatal) {
      return kExitFatal;
    }
  }
  run.console.endLine();
  if (imageCount != 0) {
    run.console.sayCp437("    File count: " + std::to_string(imageCount));
    run.console.endLine();
  }
  return kExitNormal;
}

}  // namespace flopex
