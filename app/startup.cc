#include "app/startup.h"

#include "app/batch_driver.h"
#include "app/help_screen.h"
#include "platform/console_interaction.h"
#include "platform/program_texts.h"

namespace flopex {

namespace {

constexpr const char* kVersionText = "1.5\xE1 Pro";  // E1h: "ß" in code page 437
constexpr const char* kBuildDateText = "1995- 7- 7";

void printBanner(Console& out) {
  out.say(texts::kBannerTitle);
  out.sayCp437(kVersionText);
  out.say(texts::kBannerTail);
  out.endLine();
  out.say(texts::kBannerDate);
  out.sayCp437(kBuildDateText);
  out.endLine();
  out.endLine();
}

// A POSIX host has no BIOS data area, no Windows and no video memory to
// look at: the locale's language for messages stands for them.
MessageLanguage defaultLanguage(DosServices& dos) {
  return dos.localePrefersChinese() ? MessageLanguage::Chinese : MessageLanguage::English;
}

bool hasWildcards(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

int chooseAndRun(RunState& run, const CommandLine& commandLine) {
  std::string pattern = commandLine.typedArgument(1);
  if (pattern == ".") pattern = "*.*";
  if (!patternMatchesAtMostOne(run.dos, pattern)) {
    run.options.batchMode = true;
    return expandImagePattern(run, commandLine, pattern);
  }
  run.options.batchMode = false;
  std::string name = commandLine.typedArgument(1);
  // A pattern that matches exactly one file names that file: the single
  // form opens it rather than the pattern text, which no file is called.
  if (hasWildcards(pattern)) {
    const std::vector<std::string> found = run.dos.findFiles(pattern);
    if (found.size() == 1) name = imageDirectoryPart(pattern) + found.front();
  }
  return expandSingleImage(run, commandLine, name);
}

}  // namespace

bool patternMatchesAtMostOne(DosServices& dos, const std::string& pattern) {
  return dos.findFiles(pattern).size() <= 1;
}

void readOptions(const CommandLine& commandLine, RunOptions& options) {
  if (commandLine.hasOption('F')) {
    const auto value = parseSignedInteger(commandLine.optionValue('F'));
    if (value && *value >= kFirstFormat && *value <= kLastFormat) {
      options.formatForced = true;
      options.forcedFormat = static_cast<uint8_t>(*value);
    }
  }
  if (commandLine.hasOption('G')) options.ignoreErrors = true;
  if (commandLine.hasOption('L')) {
    options.headSize = parseHexValue(commandLine.optionValue('L'));
    if (options.headSize > 0) options.headSizeGiven = true;
  }
  if (commandLine.hasOption('M')) options.perImageDirectory = true;
  if (commandLine.hasOption('N')) options.onlyNewFiles = true;
  if (commandLine.hasOption('O')) options.overwriteAll = true;
  if (commandLine.hasOption('P')) {
    options.pauseEnabled = true;
    options.pausePerImage = true;
  }
  if (commandLine.hasOption('V')) options.setVolumeLabel = true;
  if (commandLine.hasOption('R')) options.convertToRaw = true;
  if (commandLine.hasOption('W')) options.windowsNames = true;
}

int runProgram(DosServices& dos, const std::vector<std::string>& arguments) {
  Console console(dos);
  RunState run(dos, console);
  const CommandLine commandLine(arguments, dos);

  console.setLanguage(defaultLanguage(dos));
  run.options.pauseEnabled = !outputRedirected(dos);
  if (commandLine.hasOption('E')) console.setLanguage(MessageLanguage::English);
  if (commandLine.hasOption('C')) console.setLanguage(MessageLanguage::Chinese);
  printBanner(console);

  int exitCode = kExitFatal;
  if (commandLine.empty() || commandLine.hasOption('?') || commandLine.hasOption('H') ||
      commandLine.argument(1).empty()) {
    exitCode = showHelp(run);
  } else {
    readOptions(commandLine, run.options);
    exitCode = chooseAndRun(run, commandLine);
    if (exitCode == kExitNormal && run.imagesNotInFull > 0) exitCode = kExitNotInFull;
  }
  console.flush();
  return exitCode;
}

}  // namespace flopex
