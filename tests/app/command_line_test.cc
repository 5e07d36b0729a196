#include "app/command_line.h"

#include <gtest/gtest.h>

#include "platform/posix/posix_host.h"

namespace flopex {
namespace {

struct OptionCase {
  std::vector<std::string> arguments;
  char letter;
  bool has;
  std::string value;
};

TEST(CommandLineTest, OptionsAndArguments) {
  PosixHost dos;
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
  PosixHost dos;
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

}  // namespace
}  // namespace flopex
