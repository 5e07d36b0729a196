/*
 * Takes the program from its arguments to an exit code. runProgram settles the message language
 * first, since the banner, the help and the default code page depend on it, then shows help or
 * reads the options into the run state and hands over to the image work. The first file argument
 * decides between the single and the pattern form by how many files it matches. Both forms share
 * the one run state, whose count of images not done in full can still change the exit code at the
 * end.
 */
#include "app/startup.h"

#include "app/batch_driver.h"
#include "app/exit_codes.h"
#include "app/image_names.h"
#include "app/help_screen.h"
#include "formats/format_table.h"
#include "core/console_interaction.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

// The version number is the project's, from CMake; E1h is "ß" in code page 437.
constexpr const char* kVersionText = FLOPEX_VERSION "\xE1 Pro";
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
MessageLanguage defaultLanguage(HostLocale& locale) {
  return locale.localePrefersChinese() ? MessageLanguage::Chinese : MessageLanguage::English;
}

bool hasWildcards(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

int chooseAndRun(RunState& run, const CommandLine& commandLine) {
  std::string pattern = commandLine.typedArgument(1);
  // "." is searched as every file of the current directory.
  if (pattern == ".") pattern = "*.*";
  // No match at all also takes the single form, which ends with its own message and exit code 1
  // when the name is no image; the pattern form would end with 0.
  if (!patternMatchesAtMostOne(run.host.paths, pattern)) {
    run.options.batchMode = true;
    return expandImagePattern(run, commandLine, pattern);
  }
  run.options.batchMode = false;
  std::string name = commandLine.typedArgument(1);
  // A pattern that matches exactly one file names that file: the single
  // form opens it rather than the pattern text, which no file is called.
  if (hasWildcards(pattern)) {
    const std::vector<std::string> found = run.host.paths.findFiles(pattern);
    // findFiles gives names without their directory, so the pattern's directory part goes back in
    // front.
    if (found.size() == 1) name = imageDirectoryPart(pattern) + found.front();
  }
  return expandSingleImage(run, commandLine, name);
}

}  // namespace

bool patternMatchesAtMostOne(HostPaths& paths, const std::string& pattern) {
  return paths.findFiles(pattern).size() <= 1;
}

bool readDiskPage(const CommandLine& commandLine, Console& console, RunOptions& options) {
  if (!commandLine.hasOption('K')) {
    // Needs the console's language to be final, because without /K the page follows it.
    options.diskPage = console.chinese() ? CodePage::Gbk : CodePage::Cp437;
    return true;
  }
  const std::optional<CodePage> page = codePageNumbered(commandLine.optionValue('K'));
  if (page) {
    options.diskPage = *page;
    return true;
  }
  console.say(texts::kUnknownCodePageHead);
  // The value is repeated as typed, not in the upper-cased form used for the lookup.
  console.hostText(commandLine.typedOptionValue('K'));
  console.say(texts::kUnknownCodePageTail);
  console.endLine();
  return false;
}

void readOptions(const CommandLine& commandLine, const FormatRegistry& formats,
                 RunOptions& options) {
  if (commandLine.hasOption('F')) {
    const auto value = parseSignedInteger(commandLine.optionValue('F'));
    // Text that is no number, or a number that is no format code, leaves the format unforced; only
    // an accepted code reaches the narrowing cast.
    if (value && formats.isCode(*value)) {
      options.formatForced = true;
      options.forcedFormat = static_cast<uint8_t>(*value);
    }
  }
  if (commandLine.hasOption('G')) options.ignoreErrors = true;
  if (commandLine.hasOption('I')) options.listOnly = true;
  if (commandLine.hasOption('L')) {
    options.headSize = parseHexValue(commandLine.optionValue('L'));
    // "/L200" gives 2 * 256 = 512 and counts as given. A bare "/L" gives 0 and "/LFFFFFFFF" gives
    // -1, and neither sets the flag.
    if (options.headSize > 0) options.headSizeGiven = true;
  }
  if (commandLine.hasOption('M')) options.perImageDirectory = true;
  if (commandLine.hasOption('N')) options.onlyNewFiles = true;
  if (commandLine.hasOption('O')) options.overwriteAll = true;
  if (commandLine.hasOption('P')) {
    // Turns pauses on even where redirected output had turned them off, so this must run after
    // runProgram has set that default.
    options.pauseEnabled = true;
    options.pausePerImage = true;
  }
  if (commandLine.hasOption('V')) options.setVolumeLabel = true;
  if (commandLine.hasOption('R')) options.convertToRaw = true;
  if (commandLine.hasOption('W')) options.windowsNames = true;
  if (commandLine.hasOption('U')) options.recoverDeleted = true;
}

int runProgram(HostServices host, const std::vector<std::string>& arguments) {
  Console console(host);
  RunState run(host, console, formatTable());
  const CommandLine commandLine(arguments, host.paths);

  console.setLanguage(defaultLanguage(host.locale));
  run.options.pauseEnabled = !outputRedirected(host.console);
  // Later calls override earlier ones: /E and /C beat the locale, and /C beats /E when both are
  // given.
  if (commandLine.hasOption('E')) console.setLanguage(MessageLanguage::English);
  if (commandLine.hasOption('C')) console.setLanguage(MessageLanguage::Chinese);
  printBanner(console);

  int exitCode = kExitFatal;
  // Options without a file name lead to help too. Help comes before readOptions, so /P has no
  // effect on its pause.
  if (commandLine.empty() || commandLine.hasOption('?') || commandLine.hasOption('H') ||
      commandLine.argument(1).empty()) {
    exitCode = showHelp(run);
  } else if (!readDiskPage(commandLine, console, run.options)) {
    exitCode = kExitFatal;  // an unknown page: no image is read, nothing written
  } else {
    readOptions(commandLine, run.registry, run.options);
    exitCode = chooseAndRun(run, commandLine);
    // Only a 0 becomes 2; a fatal 1 stays, even if earlier images were counted as not done in
    // full.
    if (exitCode == kExitNormal && run.imagesNotInFull > 0) exitCode = kExitNotInFull;
  }
  console.flush();
  return exitCode;
}

}  // namespace flopex
