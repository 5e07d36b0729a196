#include "dos/dos_names.h"

#include <gtest/gtest.h>


namespace flopex {
namespace {

TEST(DosNamesTest, TrimmedEightDotThree) {
  const std::pair<std::string, std::string> cases[] = {
      {"README  .TXT", "README.TXT"}, {"README  .   ", "README"}, {"A B     .C D", "A B.C D"},
      {"        .   ", ""},           {"..      .   ", ".."},     {"DISKVOL.TXT", "DISKVOL.TXT"},
      {"\xe5" "BC     .TXT", "\xe5" "BC.TXT"},
  };
  for (const auto& [dos, host] : cases) EXPECT_EQ(trimmedDosName(dos), host) << dos;
}

TEST(DosNamesTest, SafeComponents) {
  const std::pair<std::string, bool> cases[] = {
      {"README.TXT", true}, {"", false},     {".", false},   {"..", false}, {"...", true},
      {"A/B", false},       {"A\\B", false}, {"C:", false},  {std::string("A\0B", 3), false},
      {"\x01\x7f", true},   {".HIDDEN", true},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(isSafeComponent(name), safe) << name;
}

TEST(DosNamesTest, PatternsMatchAsOnWindows) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "ANY", true},        {"*.*", "a.b.c", true},     {"*.IMG", "disk1.img", true},
      {"*.IMG", "disk1.ima", false}, {"DISK?.IMG", "DISK1.IMG", true}, {"DISK?.IMG", "DISK.IMG", false},
      {"DISK1", "disk1", true},    {"DISK1", "DISK1.IMG", false}, {"D*.*", "DISK1", true},
      {"*", "x.y", true},          {"A*B*C", "AxxBxxC", true},  {"A*B*C", "AxxBxx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(patternMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DosNamesTest, PatternsSplitAfterTheirDirectory) {
  struct Case {
    const char* pattern;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"*.IMG", "", "*.IMG"},          {"C:*.IMG", "C:", "*.IMG"},   {"C:\\A\\*.*", "C:\\A\\", "*.*"},
      {"a/b/DISK?", "a/b/", "DISK?"}, {"DIR\\", "DIR\\", ""},      {"C:", "C:", ""},
  };
  for (const Case& c : cases) {
    const SearchPattern parts = splitSearchPattern(c.pattern);
    EXPECT_EQ(parts.directory, c.directory) << c.pattern;
    EXPECT_EQ(parts.name, c.name) << c.pattern;
  }
}

TEST(DosNamesTest, ABareDriveIsItsRoot) {
  EXPECT_EQ(driveRootAsDirectory("C:"), "C:\\");
  EXPECT_EQ(driveRootAsDirectory("C:\\OUT"), "C:\\OUT");
  EXPECT_EQ(driveRootAsDirectory("C:\\"), "C:\\");
}

}  // namespace
}  // namespace flopex

namespace flopex {
namespace {

TEST(SearchPatternTest, DirectoryPartAndNamePattern) {
  struct Case {
    std::string_view pattern, directory, name;
  };
  const Case cases[] = {
      {"*.IMG", "", "*.IMG"},         {"IMGS\\*.IMG", "IMGS\\", "*.IMG"}, {"a/b\\C*", "a/b\\", "C*"},
      {"D:*.DDI", "D:", "*.DDI"},     {"D:\\X\\", "D:\\X\\", ""},         {"C", "", "C"},
  };
  for (const Case& c : cases) {
    const SearchPattern split = splitSearchPattern(c.pattern);
    EXPECT_EQ(split.directory, c.directory) << c.pattern;
    EXPECT_EQ(split.name, c.name) << c.pattern;
  }
}

}  // namespace
}  // namespace flopex
