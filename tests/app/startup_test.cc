/*
 * Checks how readOptions turns a parsed command line into RunOptions: the forced format number,
 * the head size and the on/off switches. Each case builds a CommandLine on a PosixHost and passes
 * it with the format registry to a fresh RunOptions, so no value carries over from the case
 * before.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <climits>

#include "app/command_line.h"
#include "formats/format_table.h"
#include "platform/posix/posix_host.h"

namespace flopex {
namespace {

TEST(StartupTest, ForcedFormatValues) {
  PosixHost dos;
  const FormatRegistry formats(formatTable());
  // The number is decimal unless "$" makes it hexadecimal: $A is 10 and $11 is 17. A leading blank
  // or plus sign is accepted, a trailing blank is not. Whatever is unreadable or outside 1 to 17
  // gives 0, meaning no format is forced.
  const std::pair<std::vector<std::string>, uint8_t> cases[] = {
      {{"x", "/F0"}, 0}, {{"x", "/F18"}, 0}, {{"x", "/FX"}, 0}, {{"x", "/F"}, 0},
      {{"x", "/F5"}, 5}, {{"x", "-f5"}, 5},  {{"x", "/F$A"}, 10}, {{"x", "/F+7"}, 7},
      {{"x", "/F-3"}, 0}, {{"x", "/F 9"}, 9}, {{"x", "/F9 "}, 0}, {{"x", "/F15"}, 15},
      {{"x", "/F16"}, 16}, {{"x", "/F17"}, 17}, {{"x", "/F$11"}, 17},
  };
  for (const auto& [arguments, format] : cases) {
    RunOptions options;
    readOptions(CommandLine(arguments, dos), formats, options);
    EXPECT_EQ(options.forcedFormat, format) << arguments[1];
    EXPECT_EQ(options.formatForced, format != 0) << arguments[1];
  }
}

TEST(StartupTest, HeadSizeAndFlags) {
  PosixHost dos;
  const FormatRegistry formats(formatTable());
  // Head sizes are hexadecimal without a prefix, so 200 is 512. Only a positive value counts as
  // given: 80000000 wraps to INT32_MIN, which is stored but not flagged.
  const std::pair<std::string, std::pair<int32_t, bool>> heads[] = {
      {"/L", {0, false}}, {"/L200", {512, true}}, {"/Lg", {16, true}},
      {"/L0", {0, false}}, {"/L80000000", {INT32_MIN, false}},
  };
  for (const auto& [option, expected] : heads) {
    RunOptions options;
    readOptions(CommandLine({"x", option}, dos), formats, options);
    EXPECT_EQ(options.headSize, expected.first) << option;
    EXPECT_EQ(options.headSizeGiven, expected.second) << option;
  }
  RunOptions options;
  // Cleared first so that the check below proves /P turns it on.
  options.pauseEnabled = false;
  EXPECT_FALSE(options.convertToRaw);
  EXPECT_FALSE(options.recoverDeleted);
  readOptions(CommandLine({"x", "/G", "/M", "/N", "/O", "/P", "/V", "-r", "-u"}, dos), formats,
              options);
  EXPECT_TRUE(options.ignoreErrors && options.perImageDirectory && options.onlyNewFiles &&
              options.overwriteAll && options.pauseEnabled && options.pausePerImage &&
              options.setVolumeLabel && options.convertToRaw && options.recoverDeleted);
  EXPECT_FALSE(options.batchMode);
}

}  // namespace
}  // namespace flopex
