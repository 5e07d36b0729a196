#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "platform/posix_services.h"

namespace flopex {
namespace {

struct OptionCase {
  std::vector<std::string> arguments;
  char letter;
  bool has;
  std::string value;
};

TEST(CommandLineTest, OptionsAndArguments) {
  PosixDosServices dos;
  const OptionCase cases[] = {
      {{}, 'G', false, ""},
      {{"/gx"}, 'G', true, "X"},           // what follows the letter does not matter
      {{"-f5"}, 'F', true, "5"},
      {{"/l1a0"}, 'L', true, "1A0"},
      {{"/L"}, 'L', true, ""},
      {{"disk", "/F12", "/F3"}, 'F', true, "12"},  // the first one counts
      {{"/"}, 'G', false, ""},
      {{"/tmp/out"}, 'T', false, ""},      // a second "/" makes it a path
      {{"/tmp"}, 'T', false, ""},          // an existing host path
      {{"/TMPX"}, 'T', true, "MPX"},
  };
  for (const OptionCase& c : cases) {
    const CommandLine line(c.arguments, dos);
    EXPECT_EQ(line.hasOption(c.letter), c.has) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.optionValue(c.letter), c.value) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLineTest, ArgumentsAreUpperCasedNonOptionsInOrder) {
  PosixDosServices dos;
  const CommandLine line({"/o", "disk1", "-g", "/tmp/out", "c:\\x\xe4"}, dos);
  EXPECT_EQ(line.argument(1), "DISK1");
  EXPECT_EQ(line.argument(2), "/TMP/OUT");
  EXPECT_EQ(line.argument(3), "C:\\X\xe4");  // bytes from 80h stay as they are
  EXPECT_EQ(line.argument(4), "");
}

TEST(CommandLineTest, ParseHexValue) {
  const std::pair<std::string, int32_t> cases[] = {
      {"", 0}, {"200", 512}, {"1A0", 0x1A0}, {"1a0", 0x1A0}, {"G", 16}, {"Z", 35},
      {"-", 253},  // no character is rejected
      {"7FFFFFFF", 0x7FFFFFFF}, {"80000000", INT32_MIN}, {"100000000", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parseHexValue(text), value) << text;
}

TEST(CommandLineTest, ForcedFormatValues) {
  PosixDosServices dos;
  const std::pair<std::vector<std::string>, uint8_t> cases[] = {
      {{"x", "/F0"}, 0}, {{"x", "/F16"}, 0}, {{"x", "/FX"}, 0}, {{"x", "/F"}, 0},
      {{"x", "/F5"}, 5}, {{"x", "-f5"}, 5},  {{"x", "/F$A"}, 10}, {{"x", "/F+7"}, 7},
      {{"x", "/F-3"}, 0}, {{"x", "/F 9"}, 9}, {{"x", "/F9 "}, 0}, {{"x", "/F15"}, 15},
  };
  for (const auto& [arguments, format] : cases) {
    RunOptions options;
    readOptions(CommandLine(arguments, dos), options);
    EXPECT_EQ(options.forcedFormat, format) << arguments[1];
    EXPECT_EQ(options.formatForced, format != 0) << arguments[1];
  }
}

TEST(CommandLineTest, HeadSizeAndFlags) {
  PosixDosServices dos;
  const std::pair<std::string, std::pair<int32_t, bool>> heads[] = {
      {"/L", {0, false}}, {"/L200", {512, true}}, {"/Lg", {16, true}},
      {"/L0", {0, false}}, {"/L80000000", {INT32_MIN, false}},
  };
  for (const auto& [option, expected] : heads) {
    RunOptions options;
    readOptions(CommandLine({"x", option}, dos), options);
    EXPECT_EQ(options.headSize, expected.first) << option;
    EXPECT_EQ(options.headSizeGiven, expected.second) << option;
  }
  RunOptions options;
  options.pauseEnabled = false;
  EXPECT_FALSE(options.convertToRaw);
  readOptions(CommandLine({"x", "/G", "/M", "/N", "/O", "/P", "/V", "-r"}, dos), options);
  EXPECT_TRUE(options.ignoreErrors && options.perImageDirectory && options.onlyNewFiles &&
              options.overwriteAll && options.pauseEnabled && options.pausePerImage &&
              options.setVolumeLabel && options.convertToRaw);
  EXPECT_FALSE(options.batchMode);
}

}  // namespace
}  // namespace flopex
