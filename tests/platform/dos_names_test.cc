/*
 * Checks the helpers that carry DOS names, search patterns, error numbers and packed dates over to
 * the host. Almost all of it is tables of input and expected result, each run by one loop. The
 * date test also depends on the process's time zone, so it holds a guard object that sets TZ and
 * restores it at the end of the scope.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/dos_time.h"
#include "platform/posix_errors.h"

namespace flopex {
namespace {

TEST(DosNamesTest, TrimmedEightDotThree) {
  // Blanks go only from the end of the name and of the extension, so "A B" keeps its inner one,
  // and the dot goes when the extension is blank. The result may be empty or "..", so trimming
  // alone doesn't make a usable host name. The literal after \xe5 is split because B and C are hex
  // digits and would be read as part of the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"README  .TXT", "README.TXT"}, {"README  .   ", "README"}, {"A B     .C D", "A B.C D"},
      {"        .   ", ""},           {"..      .   ", ".."},     {"DISKVOL.TXT", "DISKVOL.TXT"},
      {"\xe5" "BC     .TXT", "\xe5" "BC.TXT"},
  };
  for (const auto& [dos, host] : cases) EXPECT_EQ(trimmedDosName(dos), host) << dos;
}

TEST(DosNamesTest, SafeComponents) {
  // Only "." and ".." are refused among the names made of dots; "..." passes. Both slashes count
  // as separators whatever the host. The NUL row gives its length, as the string would otherwise
  // end at "A".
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
  // "*.*" also matches names without a dot, '?' needs exactly one character, and a pattern without
  // wildcards must cover the whole name.
  const Case cases[] = {
      {"*.*", "ANY", true},        {"*.*", "a.b.c", true},     {"*.IMG", "disk1.img", true},
      {"*.IMG", "disk1.ima", false}, {"DISK?.IMG", "DISK1.IMG", true}, {"DISK?.IMG", "DISK.IMG", false},
      {"DISK1", "disk1", true},    {"DISK1", "DISK1.IMG", false}, {"D*.*", "DISK1", true},
      {"*", "x.y", true},          {"A*B*C", "AxxBxxC", true},  {"A*B*C", "AxxBxx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(patternMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DosNamesTest, ErrorNumbers) {
  // Several host errors may share one DOS error, as ENOSPC and EFBIG do, so the mapping can't be
  // reversed.
  const std::pair<int, DosError> cases[] = {
      {ENOENT, DosError::FileNotFound},    {ENOTDIR, DosError::PathNotFound},
      {EMFILE, DosError::TooManyOpenFiles}, {EACCES, DosError::AccessDenied},
      {EROFS, DosError::WriteProtected},    {ENOSPC, DosError::WriteFault},
      {EFBIG, DosError::WriteFault},        {EIO, DosError::ReadFault},
  };
  for (const auto& [error, dos] : cases) EXPECT_EQ(dosErrorFromErrno(error), dos) << error;
}

// Sets TZ for one test and puts back what the process had, so that tests
// after it (in the same process) read local time in the zone they expect.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The text is copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ"); old != nullptr) saved_ = old;
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ again by itself, so the C library is told of each change.
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Empty means TZ was not set at all, which differs from set to an empty string; the destructor
  // unsets it only in the first case.
  std::optional<std::string> saved_;
};

TEST(DosTimeTest, UnpackAndHostTime) {
  // The expected values are seconds in UTC. The guard needs a name: an unnamed temporary would put
  // the old zone back at the end of this statement.
  const ScopedTimeZone utc("UTC");
  // 7 July 1995, 12:00:00
  const uint16_t date = static_cast<uint16_t>(((1995 - 1980) << 9) | (7 << 5) | 7);
  // The hour sits above 6 bits of minutes and 5 bits of seconds halved, so noon is 6000h. The date
  // above packs to 15 * 512 + 7 * 32 + 7 = 1EE7h.
  const uint16_t time = static_cast<uint16_t>(12 << 11);
  const DosDateTime d = unpackDosDateTime(time, date);
  EXPECT_EQ(d.year, 1995);
  EXPECT_EQ(d.month, 7);
  EXPECT_EQ(d.day, 7);
  EXPECT_EQ(d.hour, 12);
  EXPECT_EQ(dosToHostTime(time, date), 805118400);
  // Fields no calendar matches take the nearest valid value.
  struct Case {
    uint16_t time, date;
    time_t expected;
  };
  // Each field is clamped by itself, without carrying into the next. In the third row hour 24
  // becomes 23, minute 60 becomes 59, second 60 becomes 59, month 13 becomes 12 and day 0 becomes
  // 1. Day 31 of February is cut to 28 in 1995. The last result exceeds 32 bits, so it also needs
  // a wider time_t.
  const Case cases[] = {
      {0x0000, 0x0000, 315532800},                                // 1980-01-01 00:00:00
      {0xFFFF, static_cast<uint16_t>((15 << 9) | (2 << 5) | 31), 794015999},  // 1995-02-28 23:59:59
      {static_cast<uint16_t>((24 << 11) | (60 << 5) | 30), static_cast<uint16_t>((15 << 9) | (13 << 5) | 0),
       817862399},                                                // 1995-12-01 23:59:59
      {0x0000, static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), 4354732800},  // 2107-12-31
  };
  for (const Case& c : cases) EXPECT_EQ(dosToHostTime(c.time, c.date), c.expected) << c.date;
}

}  // namespace
}  // namespace flopex

namespace flopex {
namespace {

TEST(SearchPatternTest, DirectoryPartAndNamePattern) {
  struct Case {
    std::string_view pattern, directory, name;
  };
  // The cut falls after the last slash, backslash or colon, and the separator stays with the
  // directory. Directory and name joined therefore give the pattern back, and a pattern that ends
  // in a separator has an empty name.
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
