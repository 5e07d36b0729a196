// Expansion of plain images end to end: the built program on images made by
// mkfs.fat and mcopy, compared with what mcopy itself extracts.

#include <sys/stat.h>
#include <csignal>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/expands_like_mcopy.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSuccess = kOk + "\n";

// The disk type that the report line prints for a capacity, kept here as the expected text. A
// capacity without a case falls to the text for an unknown type, so a new one added to the loop
// below needs its own case first.
std::string diskName(int kilobytes) {
  switch (kilobytes) {
    case 360: return "360K disk";
    case 720: return "720K disk";
    case 1200: return "1.2M disk";
    case 1440: return "1.44M disk";
    // mkfs.fat, as DOS FORMAT, gives a 2.88M diskette media F0h.
    case 2880: return "2.88M disk";
    default: return "not known disk type";
  }
}

// Read in binary, so that the \r\n in DISKVOL.TXT reaches the comparison unchanged. A file that
// cannot be opened gives an empty string and not an exception: a missing file then fails the
// comparison with its expected text.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the header bytes directly in front of the diskette, so the boot sector lies at offset
// header.size(). An empty header gives a plain copy of the diskette, which the table of headers
// uses for its first case.
std::vector<uint8_t> withHeader(const std::vector<uint8_t>& header, const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = header;
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

// GTEST_SKIP in SetUp keeps the test body from running, so the bodies below can rely on the FAT
// tools and the program being there. A test outside this fixture has to make the check itself.
class ExpansionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
  }
};

// The same layout goes through both programs for five capacities and the two trees are compared.
// What the comparison with mcopy cannot settle is checked on its own afterwards: the label list,
// the write bits and the DOS attribute.
TEST_F(ExpansionTest, EveryCapacityLikeMcopyWithAttributesAndLabel) {
  for (int kilobytes : {360, 720, 1200, 1440, 2880}) {
    SCOPED_TRACE(kilobytes);
    TempDir work;
    const std::vector<uint8_t> raw = buildFatImage(standardLayout(kilobytes), work.path());
    TempDir dir;
    writeFile(dir.path() / "DISK1.IMG", raw);
    extractWithMcopy(dir.path() / "DISK1.IMG", dir.path() / "expected");
    // No extension and no target: DISK1.IMG is found, DISK1 is made.
    const RunResult result = runFlopex({"disk1"}, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              kBanner + reportLine("DISK1.IMG", "Disk Image file", diskName(kilobytes)) + kSuccess);
    const fs::path out = dir.path() / "DISK1";
    EXPECT_EQ(compareTrees(dir.path() / "expected", out, true, {"DISKVOL.TXT"}), "");
    // mcopy writes no DISKVOL.TXT, hence its name in the call above and the check of its text
    // here. The label stands in its full field of 11 characters: TESTDISK has 8, so 3 blanks
    // follow it before the line end.
    EXPECT_EQ(readText(out / "DISKVOL.TXT"), "Disk Vol:\r\n    TESTDISK   \r\n");
    struct stat info{};
    ASSERT_EQ(stat((out / "READONLY.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u) << "read-only file keeps no write bit";
    ASSERT_EQ(stat((out / "BIG.BIN").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
    // getxattr adds no terminating zero and returns the length, or -1 where the file system keeps
    // no such attribute. The text is therefore cut by length below, and with -1 the native
    // program's attribute goes unchecked.
    char text[16] = {};
    const ssize_t length = getxattr((out / "HIDDEN.TXT").c_str(), "user.DOSATTRIB", text, sizeof text);
    // Wine keeps the hidden and system attributes there itself.
    if (testingWindowsProgram()) {
      EXPECT_GE(length, 0) << "no user.DOSATTRIB from Wine";
    }
    if (length >= 0) {
      EXPECT_EQ(std::string(text, length).substr(0, 2), "0x");
      // With base 16 std::stoi takes the 0x prefix itself. 0x02 is the hidden bit of a DOS
      // attribute byte; other bits may be set beside it.
      EXPECT_NE(std::stoi(std::string(text, length), nullptr, 16) & 0x02, 0);
    }
  }
}

TEST_F(ExpansionTest, SevenHeadersSearchedAndGivenHeadSizes) {
  TempDir work;
  const std::vector<uint8_t> raw = buildFatImage(standardLayout(1440), work.path());
  // A head of the given size, filled with blanks, with the start text laid over its first bytes.
  // The text must not be longer than size, as the copy does not check it.
  auto header = [](size_t size, const std::string& start) {
    std::vector<uint8_t> h(size, 0x20);
    std::copy(start.begin(), start.end(), h.begin());
    return h;
  };
  // The length 41 is given because the text holds a zero byte, at which the constructor without a
  // length would stop: 39 characters, 1Ah and 00h. With the 22 blanks and the last zero the start
  // is 64 bytes long, so offsets 70 and 74 set below lie behind it.
  std::vector<uint8_t> diskimag = header(512, std::string("Use DISKIMAG <file> <d:> to make floppy\x1A\0", 41) +
                                                  std::string(22, ' ') + std::string(1, '\0'));
  diskimag[70] = 80;
  diskimag[74] = 18;
  std::vector<uint8_t> dupdisk = header(512, "Use DUPDISK <file> <d:> to make floppy\x1A");
  dupdisk[70] = 80;
  dupdisk[74] = 18;
  // The literal is split after \x1A because a hex escape takes in the hex digits that follow it,
  // and the C of COPYEZ is one.
  std::vector<uint8_t> copyez = header(1024, "\x1A" "COPYEZ 2.2");
  copyez[30] = 80;
  copyez[34] = 18;
  std::vector<uint8_t> sab = header(46, "SAB");
  sab[28] = 8;
  struct Case {
    std::vector<uint8_t> header;
    std::vector<std::string> options;
    std::string format;
  };
  // The report must name the format that belongs to the head in front of the same diskette. The
  // sizes differ widely, from 1 byte to 1024. The option in the last case gives the size in
  // hexadecimal: /L12C is 300 bytes, the length of the head built beside it.
  const Case cases[] = {
      {{}, {}, "Disk Image file"},
      {diskimag, {}, "DEC DISKIMAG file"},
      {header(72, "DISKH"), {}, "DSK DISK CLONER file"},
      {sab, {}, "Sab Diskette 2.6 file"},
      {dupdisk, {}, "DEC DUPDISK 1.6 file"},
      {copyez, {}, "PCSS COPYEZ 2.2 file"},
      {std::vector<uint8_t>{3}, {}, "SWDI 3.3 file"},
      {std::vector<uint8_t>(301, 0x11), {}, "Flopex AutoSearch file"},
      {std::vector<uint8_t>(0x12C, 0xEB), {"/L12C"}, "Select Head-Image file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The reference comes from the diskette without its head. If the program skipped one byte too
    // many or too few, the trees would differ even though the format was named correctly.
    expectExpandsLikeMcopy(raw, withHeader(c.header, raw), "DISK.IMG", c.options,
                           reportLine("DISK.IMG", c.format, "1.44M disk"));
  }
}

TEST_F(ExpansionTest, RealDiskettesMadeByOthers) {
  const fs::path samples = samplesDir() / "fat12";
  if (const std::string missing = missingSample(samples); !missing.empty()) GTEST_SKIP() << missing;
  for (const auto& entry : fs::directory_iterator(samples)) {
    SCOPED_TRACE(entry.path().filename().string());
    TempDir dir;
    fs::copy_file(entry.path(), dir.path() / "SAMPLE.IMG");
    extractWithMcopy(dir.path() / "SAMPLE.IMG", dir.path() / "expected");
    const RunResult result = runFlopex({"SAMPLE.IMG", "OUT"}, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    // The samples are of different kinds, so the report line is not compared; it is enough that
    // the line of success appears somewhere in the output.
    EXPECT_NE(result.output.find(kSuccess), std::string::npos) << result.output;
    EXPECT_EQ(compareTrees(dir.path() / "expected", dir.path() / "OUT", true, {"DISKVOL.TXT"}), "");
  }
}

// FAT16 and FAT32 volumes, as mkfs.fat makes them, with two files and a
// directory: no FAT12 diskette, so nothing is expanded or listed.
TEST_F(ExpansionTest, Fat16AndFat32VolumesAreRefused) {
  // Both fields are text because they go straight into the mkfs.fat command line. The 16-bit
  // sector count ends at 65535: 16384K are 32768 sectors of 512 bytes and fit, while 40960K are
  // 81920 and need the 32-bit count.
  struct Case {
    const char* fatBits;
    const char* kilobytes;
  };
  // The larger FAT16 volume gives its size in the 32-bit sector count.
  for (const Case& c : {Case{"16", "16384"}, Case{"16", "40960"}, Case{"32", "34816"}}) {
    SCOPED_TRACE(std::string("FAT") + c.fatBits + ", " + c.kilobytes + "K");
    TempDir dir;
    const fs::path image = dir.path() / "BIG.IMG";
    const fs::path file = dir.path() / "file.txt";
    writeFile(file, {'a', 'b', 'c'});
    // The order matters: mkfs.fat creates the image, mmd makes SUB in it, and the last mcopy needs
    // SUB to be there.
    for (const std::vector<std::string>& tool :
         {std::vector<std::string>{"mkfs.fat", "-F", c.fatBits, "-C", image.string(), c.kilobytes},
          {"mmd", "-i", image.string(), "::SUB"},
          {"mcopy", "-i", image.string(), file.string(), "::ONE.TXT"},
          {"mcopy", "-i", image.string(), file.string(), "::SUB/TWO.TXT"}}) {
      // MTOOLS_SKIP_CHECK=1 makes mtools leave out its sanity checks of the boot sector. A tool
      // that fails ends the test at once, since a half-made volume could be refused for a reason
      // other than its FAT type.
      const RunResult made = runHostTool(tool, {"MTOOLS_SKIP_CHECK=1"});
      ASSERT_EQ(made.exitCode, 0) << tool.front() << ": " << made.output;
    }
    const RunResult expanded = runFlopex({"BIG.IMG", "OUT"}, dir.path());
    // A bad image ends the program with 2, unlike the fatal messages of the driver, which end it
    // with 1.
    EXPECT_EQ(expanded.exitCode, 2);
    EXPECT_EQ(expanded.output,
              kBanner + reportLine("BIG.IMG", "Disk Image file", "not known disk type") + kBad + "\n");
    // Whether the target directory is made before the volume is refused is left open; what counts
    // is that nothing was written into it.
    EXPECT_TRUE(!fs::exists(dir.path() / "OUT") || fs::is_empty(dir.path() / "OUT"));
    const RunResult listed = runFlopex({"BIG.IMG", "/I"}, dir.path());
    EXPECT_EQ(listed.output,
              kBanner + reportLine("BIG.IMG", "Disk Image file", "not known disk type") + kBad + "\n");
  }
}

// The attribute byte a file or directory of the target keeps in
// user.DOSATTRIB; -1 where it has none.
int dosAttributeText(const fs::path& path, std::string* text = nullptr) {
  // A value longer than 16 bytes makes getxattr fail and so counts as none. The texts expected
  // below, such as 0x12, take four.
  char bytes[16] = {};
  const ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", bytes, sizeof bytes);
  if (length < 0) return -1;
  if (text != nullptr) *text = std::string(bytes, static_cast<size_t>(length));
  // Text that does not start with a hexadecimal number makes std::stoi throw, which ends the test
  // as failed. 0x12 gives 18: the directory bit 10h and the hidden bit 02h.
  return std::stoi(std::string(bytes, static_cast<size_t>(length)), nullptr, 16);
}

// Does the file system of the temporary directories keep user.DOSATTRIB
// on a directory?
bool directoriesTakeDosAttributes() {
  TempDir probe;
  // The attribute is really set on a fresh temporary directory, since support depends on the file
  // system. The value is its four characters without a terminating zero, and the flags 0 let it be
  // created or replaced.
  return setxattr(probe.path().c_str(), "user.DOSATTRIB", "0x10", 4, 0) == 0;
}

// Hidden and system directories stay so, with their contents and dates.
TEST_F(ExpansionTest, DirectoriesKeepHiddenAndSystem) {
  if (!directoriesTakeDosAttributes()) GTEST_SKIP() << "no user extended attributes on directories here";
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.directories = {"HIDDIR", "SYSDIR", "PLAIN", "HIDDIR/INNER"};
  layout.files = {{"HIDDIR/INNER/A.TXT", "inner"}, {"SYSDIR/B.TXT", "sys"}};
  TempDir dir;
  std::vector<uint8_t> image = buildFatImage(layout, dir.path());
  // The names are written as a directory entry stores them, padded with blanks to 11 bytes. The
  // attribute byte follows directly, at offset 11. HIDDIR thus goes from 10h to 12h, SYSDIR to 14h
  // and INNER, with both bits, to 16h.
  for (const auto& [name, bit] : {std::pair<std::string, uint8_t>{"HIDDIR     ", 0x02},
                                  {"SYSDIR     ", 0x04},
                                  {"INNER      ", 0x06}}) {
    const auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
    ASSERT_NE(at, image.end()) << name;
    // The search takes the first match in the whole image. The value 10h shows that it is the
    // entry of a directory and not the same text somewhere else, before a bit is changed there.
    ASSERT_EQ(at[11], 0x10) << name;
    at[11] |= bit;
  }
  writeFile(dir.path() / "ATTR.IMG", image);
  const RunResult result = runFlopex({"ATTR.IMG", "OUT"}, dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const fs::path out = dir.path() / "OUT";
  EXPECT_EQ(readText(out / "HIDDIR" / "INNER" / "A.TXT"), "inner");
  EXPECT_EQ(readText(out / "SYSDIR" / "B.TXT"), "sys");
  const time_t dated = localTime(kFatDirectoryTime.year, kFatDirectoryTime.month, kFatDirectoryTime.day,
                                 kFatDirectoryTime.hour, kFatDirectoryTime.minute, kFatDirectoryTime.second);
  struct Case {
    const char* path;
    const char* text;  // what this program writes; Wine keeps the bits its own way
    int bits;
  };
  for (const Case& c : {Case{"HIDDIR", "0x12", 0x02}, Case{"SYSDIR", "0x14", 0x04},
                        Case{"HIDDIR/INNER", "0x16", 0x06}}) {
    SCOPED_TRACE(c.path);
    std::string text;
    const int attributes = dosAttributeText(out / c.path, &text);
    ASSERT_GE(attributes, 0) << "no user.DOSATTRIB";
    if (!testingWindowsProgram()) {
      EXPECT_EQ(text, c.text);
    }
    // The mask leaves the hidden and system bits, the two that must agree under Wine as well; the
    // full text is compared for the native program.
    EXPECT_EQ(attributes & 0x06, c.bits);
    struct stat info{};
    ASSERT_EQ(stat((out / c.path).c_str(), &info), 0);
    // Creating a file or directory inside a directory renews its modification time. The date from
    // the diskette survives only if it is set after the contents are written, for HIDDIR after
    // INNER too.
    EXPECT_EQ(info.st_mtime, dated) << "dated after its attributes were set";
  }
  // A directory with neither bit may have no attribute at all or one without these two bits; both
  // are right.
  const int plain = dosAttributeText(out / "PLAIN");
  EXPECT_TRUE(plain < 0 || (plain & 0x06) == 0) << plain;
}

// The hidden .fseventsd directory that macOS left on the FreeDOS diskettes.
TEST_F(ExpansionTest, HiddenDirectoriesOfRealDiskettesStayHidden) {
  const fs::path samples = samplesDir() / "fat12";
  if (!fs::exists(samples)) GTEST_SKIP() << "no samples in " << samples;
  if (!directoriesTakeDosAttributes()) GTEST_SKIP() << "no user extended attributes on directories here";
  // Counts the diskettes that were looked at, so that a sample directory without a FreeDOS image
  // fails the test and does not pass it with nothing checked.
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(samples)) {
    // rfind with position 0 looks at the start of the name alone, so this skips the samples whose
    // names do not begin with freedos-.
    if (entry.path().filename().string().rfind("freedos-", 0) != 0) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++seen;
    TempDir dir;
    fs::copy_file(entry.path(), dir.path() / "SAMPLE.IMG");
    const RunResult result = runFlopex({"SAMPLE.IMG", "OUT", "/W"}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const fs::path hidden = dir.path() / "OUT" / ".fseventsd";
    ASSERT_TRUE(fs::is_directory(hidden));
    const int attributes = dosAttributeText(hidden);
    EXPECT_TRUE(attributes >= 0 && (attributes & 0x02) != 0) << attributes;
    EXPECT_FALSE(fs::is_empty(hidden));
  }
  EXPECT_GT(seen, 0) << "no FreeDOS diskette among the samples";
}

// The diskette behind the listing, overwrite and driver tests. Their expected texts are tied to
// it: four root entries counting the label and GAMES, and 1234 + 3 = 1237 bytes. A change of
// order, size or date here has to be carried into those texts.
FatImageLayout listingLayout() {
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.label = "MYLABEL";
  layout.directories = {"GAMES"};
  FatFile readme{"README.TXT", std::string(1234, 'r')};
  readme.year = 1995, readme.month = 7, readme.day = 7, readme.hour = 12;
  FatFile noext{"NOEXT", "abc"};
  // FAT keeps the seconds of a time in steps of two, so 58 comes back unchanged where 59 would
  // not.
  noext.year = 2001, noext.month = 12, noext.day = 31, noext.hour = 23, noext.minute = 59, noext.second = 58;
  layout.files = {readme, noext};
  return layout;
}

// One listed line: six blanks, the name field, a blank, the extension
// field, ten columns of kind or size, five blanks, date and time.
std::string listed(const std::string& name, const std::string& extension, const std::string& column,
                   const std::string& when) {
  // The size is set to the right of its ten columns: 1234 gets 6 blanks in front. The name may
  // have at most 8 bytes, the extension 3 and the column 10; a longer one would make the unsigned
  // subtraction wrap and the string constructor throw.
  std::string kind(10 - column.size(), ' ');
  return "      " + name + std::string(8 - name.size(), ' ') + " " + extension +
         std::string(3 - extension.size(), ' ') + kind + column + "     " + when + "\n";
}

TEST_F(ExpansionTest, ListingOfTheRoot) {
  TempDir dir;
  writeFile(dir.path() / "LIST.IMG", buildFatImage(listingLayout(), dir.path()));
  const RunResult result = runFlopex({"LIST.IMG", "/I"}, dir.path());
  EXPECT_EQ(result.exitCode, 0);
  const std::string head = kBanner + reportLine("LIST.IMG", "Disk Image file", "720K disk");
  ASSERT_EQ(result.output.substr(0, head.size()), head);
  // The label entry's date is what mkfs.fat wrote; the rest is fixed.
  const std::string label = listed("MYLABEL", "", "<VOL>", "");
  const std::string rest = result.output.substr(head.size());
  // A line built with an empty date ends in the five blanks and a newline. Without that newline it
  // is the part of the label's line in front of its date, which is not known here; the exact
  // comparison starts on the next line.
  ASSERT_EQ(rest.substr(0, label.size() - 1), label.substr(0, label.size() - 1));
  EXPECT_EQ(rest.substr(rest.find('\n') + 1),
            listed("GAMES", "", "<DIR>", "02-29-1996   10:20:30") +
                listed("README", "TXT", "1234", "07-07-1995   12:00:00") +
                listed("NOEXT", "", "3", "12-31-2001   23:59:58") + "      4 file(s)     1237 bytes\n");
  // The listing writes nothing: the directory that an expansion without a target would make from
  // the image's name is not there.
  EXPECT_FALSE(fs::exists(dir.path() / "LIST"));
}

// The listing ends at the first entry whose first byte is 00h, as the
// expansion does: the entries behind it are not shown and not written.
TEST_F(ExpansionTest, ListingStopsAtThe00hEntryAsTheExpansionDoes) {
  TempDir dir;
  std::vector<uint8_t> image = buildFatImage(listingLayout(), dir.path());
  const std::string stored = "README  TXT";
  const auto at = std::search(image.begin(), image.end(), stored.begin(), stored.end());
  ASSERT_NE(at, image.end());
  // The cleared entry is README's, the third after the label and GAMES. Two entries with 0 bytes
  // remain, although NOEXT behind it is still intact on the diskette.
  at[0] = 0x00;
  writeFile(dir.path() / "LIST.IMG", image);
  const RunResult result = runFlopex({"LIST.IMG", "/I"}, dir.path());
  EXPECT_EQ(result.exitCode, 0);
  const std::string tail = listed("GAMES", "", "<DIR>", "02-29-1996   10:20:30") +
                           "      2 file(s)     0 bytes\n";
  ASSERT_GE(result.output.size(), tail.size());
  EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << result.output;

  const RunResult expanded = runFlopex({"LIST.IMG", "OUT"}, dir.path());
  EXPECT_EQ(expanded.exitCode, 0);
  EXPECT_TRUE(fs::is_directory(dir.path() / "OUT" / "GAMES"));
  EXPECT_FALSE(fs::exists(dir.path() / "OUT" / "NOEXT"));
}

// A name whose first byte is E5h is stored with 05h in its place: it is
// listed, and expanded, with its E5h. In code page 936 E5h A1h is 濉.
TEST_F(ExpansionTest, ListingShowsTheNameOfA05hEntryWithItsE5h) {
  FatImageLayout layout = listingLayout();
  layout.files.push_back({"XA.TXT", "e5e"});
  layout.files.back().year = 1999, layout.files.back().month = 9, layout.files.back().day = 9;
  TempDir dir;
  std::vector<uint8_t> image = buildFatImage(layout, dir.path());
  const std::string stored = "XA      TXT";
  const auto at = std::search(image.begin(), image.end(), stored.begin(), stored.end());
  ASSERT_NE(at, image.end());
  // An E5h stored as it is would mark the entry as deleted, hence the 05h. The name is then two
  // bytes, E5h A1h, and the list grows to five entries and 1237 + 3 = 1240 bytes.
  at[0] = 0x05;
  at[1] = 0xA1;
  writeFile(dir.path() / "LIST.IMG", image);

  const RunResult english = runFlopex({"LIST.IMG", "/I"}, dir.path());
  EXPECT_EQ(english.exitCode, 0);
  const std::string tail = listed("README", "TXT", "1234", "07-07-1995   12:00:00") +
                           listed("NOEXT", "", "3", "12-31-2001   23:59:58") +
                           listed("\xE5\xA1", "TXT", "3", "09-09-1999   12:00:00") +
                           "      5 file(s)     1240 bytes\n";
  ASSERT_GE(english.output.size(), tail.size());
  EXPECT_EQ(english.output.substr(english.output.size() - tail.size()), tail);

  const RunResult chinese = runFlopex({"LIST.IMG", "/I"}, dir.path(), {"LANG=zh_CN.UTF-8"});
  // The line is spelled out because listed() pads by bytes. The character has two bytes in the
  // code page but three in UTF-8, and the program fills the name field to eight by the former: six
  // blanks, and a seventh before the extension.
  EXPECT_NE(chinese.output.find("      濉       TXT         3     09-09-1999   12:00:00\n"),
            std::string::npos)
      << chinese.output;
  const RunResult expanded = runFlopex({"LIST.IMG", "OUT"}, dir.path(), {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(readText(dir.path() / "OUT" / "濉.TXT"), "e5e");
}

TEST_F(ExpansionTest, PatternFormCountsImagesAndMakesPerImageDirectories) {
  TempDir dir;
  // The diskette is built in a directory of its own, so nothing left over from the building can
  // match *.IMG.
  TempDir work;
  const std::vector<uint8_t> raw = buildFatImage(listingLayout(), work.path());
  for (const char* name : {"A.IMG", "B.IMG", "C.IMG"}) writeFile(dir.path() / name, raw);
  // Five bytes that are no image. The pattern matches the file, yet it gets no report line and the
  // count stays at 3.
  writeFile(dir.path() / "NOTE.IMG", {'h', 'e', 'l', 'l', 'o'});
  const RunResult result = runFlopex({"*.IMG", "OUT", "/M"}, dir.path());
  EXPECT_EQ(result.exitCode, 0);
  std::string expected = kBanner;
  for (const char* name : {"A.IMG", "B.IMG", "C.IMG"}) {
    expected += reportLine(name, "Disk Image file", "720K disk") + kSuccess;
  }
  expected += "\n    File count: 3\n";
  EXPECT_EQ(result.output, expected);
  for (const char* base : {"A", "B", "C"}) {
    EXPECT_EQ(readText(dir.path() / "OUT" / base / "DISKVOL.TXT"), "Disk Vol:\r\n    MYLABEL    \r\n");
    EXPECT_TRUE(fs::exists(dir.path() / "OUT" / base / "README.TXT"));
  }
  // A pattern that matches one file expands that file as a single image.
  const RunResult single = runFlopex({"A*.IMG", "ONE"}, dir.path());
  // No file count follows the report here, and the files lie directly in ONE, not in a directory
  // named after the image.
  EXPECT_EQ(single.output, kBanner + reportLine("A.IMG", "Disk Image file", "720K disk") + kSuccess);
  EXPECT_TRUE(fs::exists(dir.path() / "ONE" / "README.TXT"));
  // Without /M every image goes into one directory, and the labels of all
  // of them are appended to one list.
  const RunResult shared = runFlopex({"*.IMG", "ALL", "/O"}, dir.path());
  EXPECT_EQ(shared.exitCode, 0);
  EXPECT_EQ(readText(dir.path() / "ALL" / "DISKVOL.TXT"),
            "Disk Vol:\r\n    MYLABEL    \r\n    MYLABEL    \r\n    MYLABEL    \r\n");
}

TEST_F(ExpansionTest, FatalMessagesOfTheDriver) {
  TempDir dir;
  writeFile(dir.path() / "NOTIMAGE", {'x', 'y', 'z'});
  writeFile(dir.path() / "DISK.IMG", buildFatImage(listingLayout(), dir.path()));
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int exitCode;
  };
  // The two target cases print the report line before the message: the image is recognized before
  // its target is made. NO/SUCH/DIR fails because its parents do not exist, while a single new
  // directory such as OUT is created.
  const Case cases[] = {
      {{"MISSING"}, kBanner + "  Sorry, file not find or file is not image file.\n", 1},
      {{"MISSING.X"}, kBanner + "  Sorry, file not find or file is not image file.\n", 1},
      {{"NOTIMAGE"}, kBanner + "  Sorry, file not find or file is not image file.\n", 1},
      {{"DISK.IMG", "NO/SUCH/DIR"},
       kBanner + reportLine("DISK.IMG", "Disk Image file", "720K disk") +
           "  Sorry, target subdirectory can not create.\n",
       1},
      {{"DISK.IMG", "D:\\OUT"},
       kBanner + reportLine("DISK.IMG", "Disk Image file", "720K disk") +
           "  Sorry, target subdirectory can not create.\n",
       1},
      {{"*.NONE"}, kBanner + "  Sorry, file not find or file is not image file.\n", 1},
  };
  for (const Case& c : cases) {
    const RunResult result = runFlopex(c.args, dir.path());
    EXPECT_EQ(result.output, c.output) << c.args[0];
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
  }
}

// A boot sector that cannot be read under the chosen code leaves the
// geometry of the image before; that geometry is never used on this file.
TEST_F(ExpansionTest, AnImageIsNeverReadWithTheGeometryOfTheOneBefore) {
  TempDir dir;
  const std::vector<uint8_t> raw = buildFatImage(listingLayout(), dir.path());
  // The /L200 of the call is hexadecimal, 512 bytes, the size of the zero head in front of both
  // files. A comes first in the pattern's order and so leaves a geometry that could be carried
  // over to B.
  writeFile(dir.path() / "A.IMG", withHeader(std::vector<uint8_t>(512, 0), raw));
  // B holds the head but not a whole boot sector behind it, so the
  // geometry stays A's: B is reported, and nothing is read with it.
  std::vector<uint8_t> cut(raw.begin(), raw.begin() + 188);
  // B has 512 + 188 = 700 bytes: more than a sector in all, but too few behind the head. Its
  // report still says 720K, it counts as a file, and its directory stays empty.
  writeFile(dir.path() / "B.IMG", withHeader(std::vector<uint8_t>(512, 0), cut));
  const RunResult result = runFlopex({"*.IMG", "OUT", "/M", "/L200"}, dir.path());
  EXPECT_EQ(result.output, kBanner + reportLine("A.IMG", "Select Head-Image file", "720K disk") +
                               kSuccess + reportLine("B.IMG", "Select Head-Image file", "720K disk") +
                               "  Image file bad.\n\n    File count: 2\n");
  EXPECT_TRUE(fs::is_empty(dir.path() / "OUT" / "B"));
}

// The overwrite question: which keys answer it, what each answer does.
TEST_F(ExpansionTest, OverwriteMatrix) {
  TempDir work;
  const std::vector<uint8_t> image = buildFatImage(listingLayout(), work.path());
  const std::string question = "  Warning! README  .TXT already exists. Overwrite (Yes/No/All)?";
  struct Case {
    std::vector<std::string> options;
    std::string keys;  // typed at the first question; "" for no terminal
    bool overwritten;
    std::string echo;  // what follows the question
  };
  const Case cases[] = {
      {{}, "x1\x1bOP\r\x1b[A\x1b[Bn", false, "n\n"},  // x, 1, F1, Enter, arrows do nothing
      {{}, "y", true, "y\n"},
      {{}, "Y", true, "y\n"},
      {{}, "a", true, "a\n"},
      {{"/O"}, "", true, ""},
      {{"/N"}, "", false, ""},
      {{"/O", "/N"}, "", true, ""},
      {{}, "", false, "n\n"},  // no terminal: No, echoed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " keys " + ::testing::PrintToString(c.keys));
    // Without /O or /N the program has to ask. Keys need a terminal, so those cases run on a pty;
    // the case without keys runs without one.
    const bool asks = c.options.empty();
    // Keys typed on a console are not tried with the Windows program.
    if (asks && !c.keys.empty() && testingWindowsProgram()) continue;
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", image);
    // The file on disk has its name in lower case and, by the chmod, no write bit. Overwriting
    // must find it despite the case and replace it although it is read-only.
    writeFile(dir.path() / "OUT" / "readme.txt", {'o', 'l', 'd'});
    chmod((dir.path() / "OUT" / "readme.txt").c_str(), 0444);
    std::vector<std::string> args{"DISK.IMG", "OUT"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = asks && !c.keys.empty()
                                 ? runFlopexOnPty(args, dir.path(), {"LANG=C"}, {{question, c.keys}})
                                 : runFlopex(args, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    const size_t at = result.output.find(question);
    if (asks) {
      ASSERT_NE(at, std::string::npos) << result.output;
      // The echo must follow the question directly: keys that answer nothing leave no trace, and a
      // capital Y is echoed as y.
      EXPECT_EQ(result.output.substr(at + question.size(), c.echo.size()), c.echo);
    } else {
      EXPECT_EQ(at, std::string::npos);
    }
    const std::string contents = readText(dir.path() / "OUT" / "readme.txt");
    EXPECT_EQ(contents == "old", !c.overwritten) << contents.size();
    // Where names ignore case, README.TXT is found too but is the same file, which is right. The
    // existence check comes first because fs::equivalent throws for a missing file.
    EXPECT_FALSE(fs::exists(dir.path() / "OUT" / "README.TXT") &&
                 fs::equivalent(dir.path() / "OUT" / "README.TXT", dir.path() / "OUT" / "readme.txt") == false)
        << "the existing name is reused, not a second file made";
  }
}

TEST_F(ExpansionTest, CtrlCAtTheQuestionInterruptsWithoutOverwriting) {
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", buildFatImage(listingLayout(), dir.path()));
  writeFile(dir.path() / "OUT" / "README.TXT", {'o', 'l', 'd'});
  const RunResult result = runFlopexOnPty({"DISK.IMG", "OUT"}, dir.path(), {"LANG=C"},
                                          {{"Overwrite (Yes/No/All)?", "\x03"}});
  // 130, as shells report a program ended by SIGINT.
  EXPECT_EQ(result.exitCode, 128 + SIGINT);
  EXPECT_EQ(readText(dir.path() / "OUT" / "README.TXT"), "old");
}

}  // namespace
}  // namespace flopex::testing

namespace flopex::testing {
namespace {

// A plain TEST without the fixture, so it checks for the tools itself. The 20 files F0 to F19 give
// one line more than a page: the pause comes after F18, and a second one would need 38 lines.
TEST(ListingPagingTest, PausesAfterEveryNineteenLinesOnATerminalOnly) {
  if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
  TempDir dir;
  FatImageLayout layout;
  layout.kilobytes = 360;
  for (int i = 0; i < 20; ++i) {
    layout.files.push_back({std::string(1, 'F').append(std::to_string(i)).append(".TXT"), "x"});
  }
  writeFile(dir.path() / "MANY.IMG", buildFatImage(layout, dir.path()));
  const std::string prompt = "  Press any key to continue...";
  const RunResult onTerminal =
      runFlopexOnPty({"MANY.IMG", "/I"}, dir.path(), {"LANG=C"}, {{prompt, " "}});
  EXPECT_EQ(onTerminal.exitCode, 0);
  const size_t at = onTerminal.output.find(prompt);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(onTerminal.output.find(prompt, at + 1), std::string::npos) << "one pause for 20 lines";
  const std::string before = onTerminal.output.substr(0, at);
  EXPECT_NE(before.find("F18      TXT"), std::string::npos);
  EXPECT_EQ(before.find("F19      TXT"), std::string::npos);
  const RunResult redirected = runFlopex({"MANY.IMG", "/I"}, dir.path());
  EXPECT_EQ(redirected.output.find(prompt), std::string::npos);
  EXPECT_NE(redirected.output.find("      20 file(s)     20 bytes\n"), std::string::npos);
}

}  // namespace
}  // namespace flopex::testing
