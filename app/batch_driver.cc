#include "app/batch_driver.h"

#include "app/conversion_run.h"
#include "app/damage_lines.h"
#include "core/image_listing.h"
#include "core/image_recognition.h"
#include "core/target_preparation.h"
#include "core/tree_expansion.h"
#include "platform/console_interaction.h"
#include "platform/dos_names.h"
#include "platform/program_texts.h"

namespace flopex {

namespace {

void reportLine(RunState& run, const std::string& name, FormatCode code) {
  Console& out = run.console;
  out.sayCp437("  Image file:   ");
  out.hostText(name);
  out.sayCp437("   --   ");
  out.sayCp437(run.registry.formatName(code));
  out.sayCp437("  --  ");
  out.sayCp437(diskTypeName(run.imageDiskType));
  out.endLine();
}

void sayLine(RunState& run, const TextPair& text) {
  run.console.say(text);
  run.console.endLine();
}

void expandInto(RunState& run, const std::string& name, const std::string& target, FormatCode code) {
  const ExpansionOutcome outcome = expandImage(run, name, target, code);
  sayLine(run, expandResultMessage(outcome.result));
  if (outcome.undatedEntries > 0) {
    // The bytes are all there, but the tree is not what the diskette held.
    run.console.say(texts::kUndatedEntriesHead);
    run.console.number(outcome.undatedEntries);
    run.console.say(texts::kUndatedEntriesTail);
    run.console.endLine();
  }
  // Whatever the result, what the diskette held damaged is named.
  sayDamageLines(run.console, run.host.paths.pathSeparator(), outcome.damage);
  if (outcome.result != ExpandResult::ExpandOk || outcome.undatedEntries > 0 ||
      !outcome.damage.empty()) {
    ++run.imagesNotInFull;
  }
}

}  // namespace

std::string imageBaseName(const std::string& name) {
  const size_t slash = name.find_last_of("\\/:");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos) file.erase(dot);
  return file;
}

std::string imageDirectoryPart(const std::string& pattern) {
  return std::string(splitSearchPattern(pattern).directory);
}

int expandSingleImage(RunState& run, const CommandLine& commandLine, std::string name) {
  const FormatCode code = recogniseImage(run, name);
  if (code == kNotAnImage) {
    sayLine(run, texts::kFileNotFound);
    return kExitFatal;
  }
  reportLine(run, name, code);
  if (commandLine.hasOption('I')) {
    listImage(run, name, code);
    return kExitNormal;
  }
  if (run.options.convertToRaw) {
    return convertSingleImage(run, name, code, commandLine.typedArgument(2));
  }
  std::string target = commandLine.typedArgument(2);
  if (target.empty()) target = imageBaseName(name);
  if (equalsIgnoringAsciiCase(target, name)) target += ".DIR";
  if (!prepareTarget(run, target)) {
    sayLine(run, texts::kTargetNotMade);
    return kExitFatal;
  }
  expandInto(run, name, target, code);
  return kExitNormal;
}

int expandImagePattern(RunState& run, const CommandLine& commandLine, const std::string& pattern) {
  uint16_t imageCount = 0;
  const std::string directory = imageDirectoryPart(pattern);
  for (const std::string& found : run.host.paths.findFiles(pattern)) {
    std::string name = directory + found;
    const FormatCode code = recogniseImage(run, name);
    if (code == kNotAnImage) continue;
    if (run.options.pausePerImage) {
      pauseForKey(run.host.console, run.console, run.options.pauseEnabled);
    }
    ++imageCount;
    reportLine(run, name, code);
    if (commandLine.hasOption('I')) {
      listImage(run, name, code);
      continue;
    }
    if (run.options.convertToRaw) {
      if (!convertPatternImage(run, name, code, commandLine.typedArgument(2))) return kExitFatal;
      continue;
    }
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
    if (!prepareTarget(run, target)) {
      sayLine(run, texts::kTargetNotMade);
      return kExitFatal;
    }
    expandInto(run, name, target, code);
  }
  run.console.endLine();
  if (imageCount != 0) {
    run.console.sayCp437("    File count: " + std::to_string(imageCount));
    run.console.endLine();
  }
  return kExitNormal;
}

}  // namespace flopex
