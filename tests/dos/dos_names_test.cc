/*
 * Checks the rules for DOS file names on their way to and from the host: trimming padded 8.3
 * names, refusing names that cannot stand as one path component, changing ASCII case and matching
 * wildcards. The component check and the case functions also take a code page, since a byte's
 * meaning can depend on the lead byte before it. A search pattern is first split into directory
 * and name; the name part is in the form that patternMatches takes.
 */
#include "dos/dos_names.h"

#include <gtest/gtest.h>


namespace flopex {
namespace {

TEST(DosNamesTest, TrimmedEightDotThree) {
  // Trailing spaces go from both the name and the extension, inner ones stay, and a blank
  // extension takes its dot along. The result can still be "" or "..", which isSafeComponent
  // refuses. The literal after \xe5 is split because B and C would otherwise be read as more hex
  // digits.
  const std::pair<std::string, std::string> cases[] = {
      {"README  .TXT", "README.TXT"}, {"README  .   ", "README"}, {"A B     .C D", "A B.C D"},
      {"        .   ", ""},           {"..      .   ", ".."},     {"DISKVOL.TXT", "DISKVOL.TXT"},
      {"\xe5" "BC     .TXT", "\xe5" "BC.TXT"},
  };
  for (const auto& [dos, host] : cases) EXPECT_EQ(trimmedDosName(dos), host) << dos;
}

TEST(DosNamesTest, SafeComponents) {
  // Refused are the empty name, the two directory names, both slashes, the colon and a zero byte;
  // "..." and control bytes pass. The name with the zero byte is given its length, as it would
  // otherwise end after "A".
  const std::pair<std::string, bool> cases[] = {
      {"README.TXT", true}, {"", false},     {".", false},   {"..", false}, {"...", true},
      {"A/B", false},       {"A\\B", false}, {"C:", false},  {std::string("A\0B", 3), false},
      {"\x01\x7f", true},   {".HIDDEN", true},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(isSafeComponent(name), safe) << name;
}

// In a double-byte page a trail byte is part of its character: 5Ch there
// is no separator and 41h-5Ah, 61h-7Ah no letters; the same byte after an
// ASCII one, or after a lead byte whose pair the page does not map, is.
TEST(DosNamesTest, TrailBytesAreNeitherSeparatorsNorLetters) {
  struct Case {
    std::string name;
    CodePage page;
    bool safe;
    std::string upper;
    std::string lower;
  };
  // In page 932, 95 5C is one character, so the name is accepted; in page 437 the same 5Ch is a
  // backslash and the name is refused. In 83 67 74 the 67h is a trail byte and stays, while the
  // 74h after it is a real "t" and becomes "T".
  const Case cases[] = {
      {"\x95\x5C.TXT", CodePage::Cp932, true, "\x95\x5C.TXT", "\x95\x5C.txt"},    // 表
      {"\x95\x5C.TXT", CodePage::Cp437, false, "\x95\x5C.TXT", "\x95\x5C.txt"},
      {"A\x5C", CodePage::Cp932, false, "A\x5C", "a\x5C"},
      {"\x85\x5C", CodePage::Cp932, false, "\x85\x5C", "\x85\x5C"},               // no pair
      {"\x83\x5C\x83\x74\x83\x67t", CodePage::Cp932, true, "\x83\x5C\x83\x74\x83\x67T",
       "\x83\x5C\x83\x74\x83\x67t"},                                            // ソフトt
      {"\x83\x41" "a", CodePage::Cp932, true, "\x83\x41" "A", "\x83\x41" "a"},       // アa
      {"\xB3\x5C\xA5\x69", CodePage::Cp950, true, "\xB3\x5C\xA5\x69", "\xB3\x5C\xA5\x69"},  // 許可
      {"\xD4\x53x", CodePage::Gbk, true, "\xD4\x53X", "\xD4\x53x"},               // 許x
      {"\x81\x5C:", CodePage::Gbk, false, "\x81\x5C:", "\x81\x5C:"},
      {"\x81/", CodePage::Gbk, false, "\x81/", "\x81/"},                           // "/" is never a trail
      {std::string("\x81\0", 2), CodePage::Gbk, false, std::string("\x81\0", 2), std::string("\x81\0", 2)},
      {"..", CodePage::Cp949, false, "..", ".."},
      {"", CodePage::Cp949, false, "", ""},
  };
  for (const Case& c : cases) {
    // Prints unprintable bytes as escapes and adds the page, without which the first two rows
    // would look alike.
    SCOPED_TRACE(::testing::PrintToString(c.name) + " in " + std::to_string(static_cast<unsigned>(c.page)));
    EXPECT_EQ(isSafeComponent(c.name, c.page), c.safe);
    EXPECT_EQ(upperAscii(c.name, c.page), c.upper);
    EXPECT_EQ(lowerAscii(c.name, c.page), c.lower);
  }
}

TEST(DosNamesTest, PatternsMatchAsOnWindows) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Case is ignored and the pattern must cover the whole name. "*.*" also takes names without a
  // dot, but "?" needs exactly one character, so "DISK?.IMG" does not match "DISK.IMG".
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
  // The cut comes after the last slash, backslash or colon, which stays with the directory, so the
  // two parts joined give the pattern back.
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
  // On Windows "C:" alone means the current directory of that drive; the added backslash makes it
  // the root. Longer paths stay as they are.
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
  // With mixed separators the last one decides, whichever kind it is: "a/b\C*" is cut after the
  // backslash. A lone "C" has no colon and is a name, not a drive.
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
