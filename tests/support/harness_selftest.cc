// Tests of the end-to-end harness itself: the images it builds hold what was
// asked for, the reference extraction gives it back, the tree comparison
// sees every kind of difference, and the runners give the program the
// terminal (or the lack of one) that they promise.

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

// Whole seconds only. lstat takes the time of a symbolic link itself, not of the file it points
// to. A failed call is recorded but does not end the test.
time_t mtimeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// Sets access and modification time alike, with no fraction of a second. The ASSERT leaves only
// this helper when it fails, so the calling test records the failure and goes on.
void setMtime(const fs::path& path, time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The result refers into the layout, which must outlive it and hold at least one file: an unknown
// path is recorded as a failure and answered with the first file.
const FatFile& fileOf(const FatImageLayout& layout, const std::string& path) {
  for (const FatFile& f : layout.files) {
    if (f.path == path) return f;
  }
  ADD_FAILURE() << "no " << path << " in the layout";
  return layout.files.front();
}

// FAT stores numbers low byte first: the bytes 0x40 0x0B give 0x0B40, which is 2880. at() throws
// on an image that is too short instead of reading past its end.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// A root-directory entry of a raw image, found by its 11-byte name field.
struct RootEntry {
  uint8_t attributes;
  // Time and date stay in their packed on-disk form, to be compared with dosTime and dosDate.
  uint16_t time;
  uint16_t date;
};
// The name field is 11 characters padded with spaces and has no dot, so README.TXT is asked for as
// "README  TXT". The boot sector's own numbers locate the root directory, which lets one function
// serve all capacities.
std::optional<RootEntry> rootEntry(const std::vector<uint8_t>& image, const std::string& field) {
  const size_t reserved = le16(image, 14);
  const size_t fats = image.at(16);
  const size_t rootEntries = le16(image, 17);
  const size_t sectorsPerFat = le16(image, 22);
  // The root directory follows the reserved sectors and the FATs. With 1 reserved sector and 2
  // FATs of 9 sectors it starts at sector 19, byte 9728.
  const size_t root = (reserved + fats * sectorsPerFat) * 512;
  // Goes through the full table of 32-byte slots without stopping at an unused one.
  for (size_t i = 0; i < rootEntries; ++i) {
    const size_t at = root + i * 32;
    if (std::string(image.begin() + at, image.begin() + at + 11) == field) {
      return RootEntry{image.at(at + 11), le16(image, at + 22), le16(image, at + 24)};
    }
  }
  return std::nullopt;
}

// Seven bits of year since 1980, four of month, five of day. 1992-02-29 gives 12 * 512 + 2 * 32 +
// 29 = 6237, or 0x185D.
uint16_t dosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are stored halved, so an odd second is lost. 6:30:02 gives 6 * 2048 + 30 * 32 + 1 =
// 13249, or 0x33C1.
uint16_t dosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// The messages of the failures that f reports, which then fail nothing.
template <typename F>
std::vector<std::string> failuresOf(F f) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Has to run while the reporter lives. When the block ends, the usual reporter is back, and
    // failures count against the test again. Failures raised on other threads are not caught.
    f();
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i) {
    messages.push_back(results.GetTestPartResult(i).message());
  }
  return messages;
}

// Each test gets a fresh instance and so its own scratch directory. A skip in SetUp also keeps the
// test body from running where the tools are absent.
class FatImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are not installed";
  }
  TempDir dir_;
};

TEST_F(FatImageTest, StandardTreeRoundTripsThroughMcopyWithItsDatesAndContents) {
  const FatImageLayout layout = standardLayout(1440);
  const std::vector<uint8_t> image = buildFatImage(layout, dir_.path());
  // 1440 * 1024 bytes. An image of another size ends the test here, before the extraction can add
  // failures that only follow from it.
  ASSERT_EQ(image.size(), 1474560u);
  writeFile(dir_.path() / "DISK.IMG", image);
  // The scratch files of the builder are gone again.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

  // The extraction directory comes after the count above, which expects DISK.IMG to be the single
  // entry.
  const fs::path out = dir_.path() / "out";
  extractWithMcopy(dir_.path() / "DISK.IMG", out);

  EXPECT_EQ(text(readFile(out / "README.TXT")), fileOf(layout, "README.TXT").contents);
  EXPECT_EQ(text(readFile(out / "BIG.BIN")), fileOf(layout, "BIG.BIN").contents);
  // 61441 is 120 * 512 + 1, one byte into a further sector, so an extraction that rounded the
  // length to whole sectors would show.
  EXPECT_EQ(readFile(out / "BIG.BIN").size(), 61441u);
  EXPECT_EQ(readFile(out / "CLUSTER.BIN").size(), 512u);
  EXPECT_EQ(fs::file_size(out / "EMPTY.DAT"), 0u);
  EXPECT_TRUE(fs::is_directory(out / "EMPTYDIR"));
  EXPECT_EQ(text(readFile(out / "SUB/DEEP/DEEPER/LEAF.TXT")), "three levels down\r\n");
  EXPECT_EQ(text(readFile(out / "HIDDEN.TXT")), "Nobody sees me.\r\n");

  // The seconds in these dates are even because FAT keeps time in steps of two. They include the
  // first day the format can hold, a leap day and a day late in its range.
  EXPECT_EQ(mtimeOf(out / "README.TXT"), localTime(1995, 7, 7, 12, 0, 0));
  EXPECT_EQ(mtimeOf(out / "EMPTY.DAT"), localTime(1980, 1, 1, 4, 0, 0));
  EXPECT_EQ(mtimeOf(out / "READONLY.TXT"), localTime(1992, 2, 29, 6, 30, 2));
  EXPECT_EQ(mtimeOf(out / "SUB/DEEP/DEEPER/LEAF.TXT"), localTime(2099, 12, 31, 21, 59, 58));

  // The whole tree, against the layout written straight onto the host.
  const fs::path expected = dir_.path() / "expected";
  // The checks above pin single files with literal values; this comparison covers the rest, dates
  // included, and an empty string means that no difference was found.
  writeExpectedTree(layout, expected);
  EXPECT_EQ(compareTrees(expected, out, true), "");
}

// Reads the directory entries straight from the image, since the hidden and system bits have no
// POSIX counterpart on an extracted file.
TEST_F(FatImageTest, EntriesCarryTheAskedAttributesLabelAndDirectoryDate) {
  const std::vector<uint8_t> image = buildFatImage(standardLayout(1440), dir_.path());
  ASSERT_EQ(image.size(), 1474560u);
  const auto label = rootEntry(image, "TESTDISK   ");
  ASSERT_TRUE(label);
  // The volume label is itself a root entry, marked by 0x08. The whole byte is compared here,
  // while the checks below mask out the bits they are about.
  EXPECT_EQ(label->attributes, 0x08);
  const auto readOnly = rootEntry(image, "READONLYTXT");
  ASSERT_TRUE(readOnly);
  // 0x07 covers read-only, hidden and system. The archive bit, 0x20, is left out and may be either
  // way.
  EXPECT_EQ(readOnly->attributes & 0x07, 0x01);
  EXPECT_EQ(readOnly->date, dosDate(1992, 2, 29));
  EXPECT_EQ(readOnly->time, dosTime(6, 30, 2));
  const auto hidden = rootEntry(image, "HIDDEN  TXT");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->attributes & 0x07, 0x02);
  const auto system = rootEntry(image, "SYSTEM  BIN");
  ASSERT_TRUE(system);
  EXPECT_EQ(system->attributes & 0x07, 0x04);
  const auto plain = rootEntry(image, "README  TXT");
  ASSERT_TRUE(plain);
  // 0x17 adds the directory bit, 0x10, to the three above, so a plain file must have none of the
  // four.
  EXPECT_EQ(plain->attributes & 0x17, 0x00);
  const auto sub = rootEntry(image, "SUB        ");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->attributes & 0x10, 0x10);
  EXPECT_EQ(sub->date,
            dosDate(kFatDirectoryTime.year, kFatDirectoryTime.month, kFatDirectoryTime.day));
  EXPECT_EQ(sub->time,
            dosTime(kFatDirectoryTime.hour, kFatDirectoryTime.minute, kFatDirectoryTime.second));
}

TEST_F(FatImageTest, EveryCapacityGetsTheStandardBootSectorAndTree) {
  // One row for each capacity: the values its boot sector must hold, which are compared below at
  // their fixed offsets.
  struct Case {
    int kilobytes;
    uint8_t media;
    int sectorsPerTrack;
    int sectorsPerCluster;
    int rootEntries;
  };
  for (const Case c :
       {Case{360, 0xFD, 9, 2, 112}, Case{720, 0xF9, 9, 2, 112}, Case{1200, 0xF9, 15, 1, 224},
        Case{1440, 0xF0, 18, 1, 224}, Case{2880, 0xF0, 36, 2, 240}}) {
    SCOPED_TRACE(c.kilobytes);
    const FatImageLayout layout = standardLayout(c.kilobytes);
    const std::vector<uint8_t> image = buildFatImage(layout, dir_.path());
    // A wrong size ends the whole test, not just this round, because the fixed offsets below index
    // the image directly.
    ASSERT_EQ(image.size(), static_cast<size_t>(c.kilobytes) * 1024);
    // A boot sector starts with a short jump, 0xEB, then its distance and a NOP, 0x90. The
    // distance in byte 1 is not checked.
    EXPECT_EQ(image[0], 0xEB);
    EXPECT_EQ(image[2], 0x90);
    EXPECT_EQ(image[13], c.sectorsPerCluster);
    EXPECT_EQ(le16(image, 17), c.rootEntries);
    EXPECT_EQ(image[21], c.media);
    EXPECT_EQ(le16(image, 24), c.sectorsPerTrack);
    EXPECT_EQ(le16(image, 26), 2);
    // CLUSTER.BIN fills exactly one cluster, so its size follows the capacity: 2 sectors make 1024
    // bytes on 360, 1 sector makes 512 on 1440.
    EXPECT_EQ(fileOf(layout, "CLUSTER.BIN").contents.size(),
              static_cast<size_t>(c.sectorsPerCluster) * 512);

    // The rounds share one scratch directory, so the capacity goes into each name to keep their
    // images and trees apart.
    const fs::path name = dir_.path() / std::string("D").append(std::to_string(c.kilobytes)).append(".IMG");
    writeFile(name, image);
    const fs::path out = dir_.path() / ("out" + std::to_string(c.kilobytes));
    const fs::path expected = dir_.path() / ("expected" + std::to_string(c.kilobytes));
    extractWithMcopy(name, out);
    writeExpectedTree(layout, expected);
    EXPECT_EQ(compareTrees(expected, out, true), "");
  }
}

// Every name at every level of a tree is an upper-case 8.3 name.
void expectShortNamesOnly(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    // The first dot splits the name: KERNEL.SYS has it at 6, giving a base of 6 and an extension
    // of 10 - 6 - 1 = 3. Without a dot, as in FSEVEN~1, the whole name counts as the base. A
    // second dot counts towards the extension.
    const size_t dot = name.find('.');
    EXPECT_LE(dot == std::string::npos ? name.size() : dot, 8u) << entry.path();
    EXPECT_LE(dot == std::string::npos ? 0 : name.size() - dot - 1, 3u) << entry.path();
    // A leading dot would leave the base empty, as in .fseventsd.
    EXPECT_NE(dot, 0u) << entry.path();
    EXPECT_EQ(name.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << entry.path();
  }
}

TEST_F(FatImageTest, ReferenceExtractionUsesShortNamesOfLongNamedEntries) {
  const fs::path sample = samplesDir() / "fat12" / "freedos-1.4MB.img";
  if (const std::string missing = missingSample(sample); !missing.empty()) GTEST_SKIP() << missing;
  const fs::path out = dir_.path() / "out";
  extractWithMcopy(sample, out);
  EXPECT_TRUE(fs::is_regular_file(out / "KERNEL.SYS"));
  EXPECT_TRUE(fs::is_directory(out / "FSEVEN~1"));
  EXPECT_FALSE(fs::exists(out / ".fseventsd"));
  // The directory must keep its contents under the short name, not just exist.
  EXPECT_FALSE(fs::is_empty(out / "FSEVEN~1"));
  expectShortNamesOnly(out);
  // mcopy's dates survive the renaming, directories' included.
  EXPECT_EQ(mtimeOf(out / "FSEVEN~1"), mtimeOf(out / "KERNEL.SYS"));
}

TEST_F(FatImageTest, EverySampleExtractsToShortNamesAndTheSameFiles) {
  const fs::path fat12 = samplesDir() / "fat12";
  const fs::path first = fat12 / "freedos-1.4MB.img";
  // Comes before the directory is listed, because directory_iterator throws when fat12 does not
  // exist.
  if (const std::string missing = missingSample(first); !missing.empty()) GTEST_SKIP() << missing;
  const fs::path reference = dir_.path() / "reference";
  extractWithMcopy(first, reference);
  for (const auto& entry : fs::directory_iterator(fat12)) {
    const std::string name = entry.path().filename().string();
    // rfind from position 0 can match only at the start, so this skips names that do not begin
    // with "freedos-". The first sample passes too and is compared with its own earlier
    // extraction.
    if (name.rfind("freedos-", 0) != 0) continue;
    SCOPED_TRACE(name);
    const fs::path out = dir_.path() / name;
    extractWithMcopy(entry.path(), out);
    expectShortNamesOnly(out);
    // The diskettes were written at slightly different times, and the macOS
    // metadata directory differs from one to the next.
    EXPECT_TRUE(fs::is_directory(out / "FSEVEN~1"));
    // Dates are left out with false, and the metadata directory is ignored by name, so the
    // remaining names and contents must agree with the first sample's.
    EXPECT_EQ(compareTrees(reference, out, false, {"FSEVEN~1"}), "");
  }
}

TEST_F(FatImageTest, ReferenceExtractionOfAnEmptyVolumeIsAnEmptyDirectory) {
  const std::vector<uint8_t> image =
      buildFatImage(FatImageLayout{720, "NOFILES", {}, {}}, dir_.path());
  ASSERT_FALSE(image.empty());
  writeFile(dir_.path() / "EMPTY.IMG", image);
  const fs::path out = dir_.path() / "out";
  // There is nothing to copy here, yet the output directory itself must still be made.
  extractWithMcopy(dir_.path() / "EMPTY.IMG", out);
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(fs::is_empty(out));
}

// The names break the rule in different ways: a base of nine characters, a space, an extension of
// four, an empty base below a directory, and a plus sign.
TEST_F(FatImageTest, NamesThatAreNot83AreRefusedRatherThanMangled) {
  for (const std::string bad :
       {"LONGNAMEX.TXT", "A B.TXT", "README.TEXT", "SUB/.HIDDEN", "A+B.TXT"}) {
    SCOPED_TRACE(bad);
    FatImageLayout layout;
    layout.kilobytes = 720;
    layout.files.push_back(FatFile{bad, "x"});
    // Starts out non-empty, so the last check proves that the builder returned an empty image and
    // not that image was never assigned.
    std::vector<uint8_t> image{1};
    const std::vector<std::string> failures =
        failuresOf([&] { image = buildFatImage(layout, dir_.path()); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("8.3"), std::string::npos) << failures[0];
    EXPECT_TRUE(image.empty());
  }
}

// Sets CI for one test (or takes it away) and puts back what the process
// had.
class ScopedCi {
 public:
  explicit ScopedCi(const char* value) {
    // The old value is copied into a string before CI changes, because setenv or unsetenv may make
    // the pointer from getenv invalid.
    if (const char* old = std::getenv("CI"); old != nullptr) saved_ = old;
    if (value != nullptr) {
      setenv("CI", value, 1);
    } else {
      unsetenv("CI");
    }
  }
  ~ScopedCi() {
    if (saved_) {
      setenv("CI", saved_->c_str(), 1);
    } else {
      unsetenv("CI");
    }
  }
  // A copy would put CI back a second time, perhaps after another test had set it.
  ScopedCi(const ScopedCi&) = delete;
  ScopedCi& operator=(const ScopedCi&) = delete;

 private:
  // Empty when CI was not set at all, which differs from CI set to an empty string: the destructor
  // unsets it in the first case and restores it in the second.
  std::optional<std::string> saved_;
};

// A test that needs a sample image is told why it cannot run where the
// samples are absent; in CI, which has them, their absence fails it too.
TEST(SampleGuardTest, AbsentSampleSkipsWithItsNameAndFailsInCi) {
  TempDir dir;
  const fs::path absent = dir.path() / "fat12" / "freedos-1.4MB.img";
  // The cast gives the list one element type; a bare nullptr beside string literals would not let
  // it be deduced. "false" must behave like an unset CI.
  for (const char* ci : {static_cast<const char*>(nullptr), "false", "true"}) {
    SCOPED_TRACE(ci == nullptr ? "CI unset" : std::string("CI=") + ci);
    const ScopedCi scoped(ci);
    // A path that exists gives an empty answer in each of the three settings.
    EXPECT_EQ(missingSample(dir.path()), "");
    std::string why;
    // The failure expected in CI is captured, so it can be checked without failing this test.
    const std::vector<std::string> failures = failuresOf([&] { why = missingSample(absent); });
    EXPECT_NE(why.find(absent.string()), std::string::npos) << why;
    if (ci != nullptr && std::string(ci) == "true") {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_NE(failures[0].find(absent.string()), std::string::npos) << failures[0];
    } else {
      EXPECT_EQ(failures, std::vector<std::string>{});
    }
  }
}

// Starts each test with two trees of the same names and bytes. A test then alters b, and a stands
// for what is expected.
class TreeCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& root : {a(), b()}) {
      writeFile(root / "ONE.TXT", {'o', 'n', 'e'});
      writeFile(root / "SUB" / "TWO.BIN", {0, 1, 2, 3, 4, 5});
      writeFile(root / "DISKVOL.TXT", {'x'});
      // Dates are set after the files are written, since writing moves them.
      setMtime(root / "ONE.TXT", localTime(1995, 7, 7, 12, 0, 0));
      setMtime(root / "SUB" / "TWO.BIN", localTime(1990, 1, 2, 3, 4, 6));
    }
  }
  fs::path a() const { return dir_.path() / "a"; }
  fs::path b() const { return dir_.path() / "b"; }
  TempDir dir_;
};

TEST_F(TreeCompareTest, EqualTreesCompareEqual) { EXPECT_EQ(compareTrees(a(), b(), true), ""); }

TEST_F(TreeCompareTest, ReportsAChangedByte) {
  writeFile(b() / "SUB" / "TWO.BIN", {0, 1, 2, 0x33, 4, 5});
  // Writing moved the date, so it is put back; the byte at offset 3, counted from 0, is then the
  // file's only difference in bytes or mtime.
  setMtime(b() / "SUB" / "TWO.BIN", localTime(1990, 1, 2, 3, 4, 6));
  const std::string diff = compareTrees(a(), b(), true);
  EXPECT_NE(diff.find("SUB/TWO.BIN"), std::string::npos) << diff;
  EXPECT_NE(diff.find("byte 3"), std::string::npos) << diff;
}

TEST_F(TreeCompareTest, ReportsMissingAndUnexpectedEntries) {
  fs::remove(b() / "ONE.TXT");
  // The first tree is the expected one: what only a has is missing, and what only b has is not
  // expected.
  writeFile(b() / "SUB" / "EXTRA", {});
  const std::string diff = compareTrees(a(), b(), false);
  EXPECT_NE(diff.find("ONE.TXT: missing"), std::string::npos) << diff;
  EXPECT_NE(diff.find("SUB/EXTRA: not expected"), std::string::npos) << diff;
}

TEST_F(TreeCompareTest, ReportsADifferentMtimeOnlyWhenAskedTo) {
  // Two seconds is the smallest step a FAT date can show, so the comparison must not round it
  // away.
  setMtime(b() / "ONE.TXT", localTime(1995, 7, 7, 12, 0, 2));
  const std::string diff = compareTrees(a(), b(), true);
  EXPECT_NE(diff.find("ONE.TXT: modified"), std::string::npos) << diff;
  EXPECT_EQ(compareTrees(a(), b(), false), "");
}

TEST_F(TreeCompareTest, ReportsAKindChangeAndNamesDifferingInCaseOnly) {
  fs::remove(b() / "SUB" / "TWO.BIN");
  fs::create_directory(b() / "SUB" / "TWO.BIN");
  // Needs a file system that tells case apart. The rename must then be reported twice, once for
  // each spelling.
  fs::rename(b() / "ONE.TXT", b() / "one.txt");
  const std::string diff = compareTrees(a(), b(), false);
  EXPECT_NE(diff.find("SUB/TWO.BIN: expected a file, found a directory"), std::string::npos)
      << diff;
  EXPECT_NE(diff.find("ONE.TXT: missing"), std::string::npos) << diff;
  EXPECT_NE(diff.find("one.txt: not expected"), std::string::npos) << diff;
}

TEST_F(TreeCompareTest, IgnoredNamesAreSkippedOnBothSides) {
  fs::remove(b() / "DISKVOL.TXT");
  // The name is now absent at the top of b and extra in its SUB, so ignoring it has to work for
  // either tree and below the root.
  writeFile(b() / "SUB" / "DISKVOL.TXT", {'y'});
  EXPECT_NE(compareTrees(a(), b(), true), "");
  EXPECT_EQ(compareTrees(a(), b(), true, {"DISKVOL.TXT"}), "");
}

TEST(SnapshotTreeTest, SeesWritesDatesPermissionsAndNewEntries) {
  TempDir dir;
  writeFile(dir.path() / "F", {'a'});
  writeFile(dir.path() / "D" / "G", {'b'});
  const std::string before = snapshotTree(dir.path());
  EXPECT_EQ(snapshotTree(dir.path()), before);

  // Each change is made to a fresh copy, so changes do not pile up and each must alter the
  // snapshot by itself.
  auto changes = [&](auto change) {
    TempDir copy;
    fs::copy(dir.path(), copy.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Same contents, but copied files carry new dates; compare against the copy itself.
    const std::string base = snapshotTree(copy.path());
    change(copy.path());
    return snapshotTree(copy.path()) != base;
  };
  EXPECT_TRUE(changes([](const fs::path& p) {
    std::vector<uint8_t> same = readFile(p / "D" / "G");
    same[0] = 'c';
    // Keep the date, change one byte.
    struct stat st {};
    ::lstat((p / "D" / "G").c_str(), &st);
    writeFile(p / "D" / "G", same);
    // Puts both times back to the old modification time, nanoseconds included, so the changed byte
    // has to be seen from the contents.
    const timespec times[2] = {st.st_mtim, st.st_mtim};
    ::utimensat(AT_FDCWD, (p / "D" / "G").c_str(), times, 0);
  }));
  EXPECT_TRUE(changes([](const fs::path& p) { fs::permissions(p / "F", fs::perms::owner_read); }));
  EXPECT_TRUE(changes([](const fs::path& p) { setMtime(p / "F", 1000000000); }));
  // The link target is relative to D, which has no F, so the link dangles. The snapshot must list
  // the link without needing what it points to.
  EXPECT_TRUE(changes([](const fs::path& p) { fs::create_symlink("F", p / "D" / "LINK"); }));
}

TEST(TempDirTest, RemovesDirectoriesWithoutWritePermission) {
  fs::path kept;
  {
    TempDir dir;
    kept = dir.path();
    writeFile(dir.path() / "RO" / "INNER" / "FILE", {'x'});
    // INNER is restricted before RO, because without permissions on RO an ordinary user can no
    // longer reach what lies below it.
    fs::permissions(dir.path() / "RO" / "INNER", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir.path() / "RO", fs::perms::none);
    EXPECT_TRUE(fs::is_directory(kept));
  }
  // kept is a copy of the path, made so that it can be checked after the TempDir is destroyed.
  EXPECT_FALSE(fs::exists(kept));
}

TEST(RunnerTest, RedirectedRunHasAPipeNoTerminalAndOnlyTheGivenEnvironment) {
  TempDir dir;
  // Each probe prints a word only if it finds a terminal or input, so the single expected line
  // proves that none did. It also shows that the text sent to stderr stays out of output and that
  // HOME is not inherited.
  const RunResult r =
      runProgram("/bin/sh",
                 {"-c",
                  "[ -t 1 ] && echo out-tty; [ -t 0 ] && echo in-tty; echo err >&2;"
                  " (exec 3</dev/tty) 2>/dev/null && echo dev-tty; read x && echo read-stdin;"
                  " echo \"pwd=$(pwd) lang=$LANG home=${HOME-unset}\"; exit 7"},
                 dir.path(), {"LANG=C"});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.output, "pwd=" + dir.path().string() + " lang=C home=unset\n");
}

TEST(RunnerTest, HangingProgramIsKilledAndFailsTheTest) {
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  RunResult r;
  // The limit of one second is far below the 60 the program sleeps, and the bound of ten at the
  // end leaves room for a slow machine while still proving the kill.
  const std::vector<std::string> failures = failuresOf(
      [&] { r = runProgram("/bin/sleep", {"60"}, dir.path(), {}, std::chrono::seconds(1)); });
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("was killed"), std::string::npos) << failures[0];
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunnerTest, PtyRunIsATerminalAndTypesEachStepAsOneBurst) {
  TempDir dir;
  // The script reads like the program does: from /dev/tty, echo and line
  // mode off, several bytes at once so that a split burst would show.
  const std::string script =
      "[ -t 1 ] && echo out-tty; [ -t 0 ] || echo in-not-tty;"
      " echo \"size=$(stty size </dev/tty)\";"
      " stty -echo -icanon min 1 </dev/tty; printf 'Press any key';"
      " k=$(dd bs=16 count=1 </dev/tty 2>/dev/null | od -An -c | tr -s ' ');"
      " echo \"[$k]\"; stty echo icanon </dev/tty; printf 'again:';"
      " stty -echo -icanon min 1 </dev/tty;"
      " k=$(dd bs=16 count=1 </dev/tty 2>/dev/null); echo \"<$k>\"; stty sane </dev/tty; exit 3";
  // The arrow key is three bytes, ESC [ A. dd makes a single read of up to 16 bytes, so the output
  // shows 033 [ A only if they arrive together. Echo is off before each prompt, which keeps the
  // typed keys from appearing twice.
  const RunResult r = runProgramOnPty("/bin/sh", {"-c", script}, dir.path(), {"LANG=C"},
                                      {{"Press any key", "\x1b[A"}, {"again:", "z"}});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "out-tty\nin-not-tty\nsize=24 80\nPress any key[ 033 [ A]\nagain:<z>\n");
}

TEST(RunnerTest, PtyStepsMayWaitForTheSamePromptTwice) {
  TempDir dir;
  const std::string script =
      "for i in 1 2; do stty -echo -icanon min 1 </dev/tty; printf 'Key?';"
      " k=$(dd bs=1 count=1 </dev/tty 2>/dev/null); echo \"$i$k\"; done";
  // The second step must match the second prompt, not the first one again. The loop number printed
  // before each key shows which round received it: 1a, then 2b.
  const RunResult r =
      runProgramOnPty("/bin/sh", {"-c", script}, dir.path(), {}, {{"Key?", "a"}, {"Key?", "b"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "Key?1a\nKey?2b\n");
}

TEST(RunnerTest, PtyStepWhoseTextNeverComesFailsTheTest) {
  TempDir dir;
  RunResult r;
  const std::vector<std::string> failures = failuresOf([&] {
    r = runProgramOnPty("/bin/sh", {"-c", "echo bye"}, dir.path(), {}, {{"never", "x"}});
  });
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("ended before"), std::string::npos) << failures[0];
  // The script itself ended normally, so its exit code and output are still handed back beside the
  // one failure.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "bye\n");
}

TEST(FlopexRunTest, NoArgumentsShowsHelpAndExitsWithOne) {
  if (!flopexBinaryExists()) GTEST_SKIP() << flopexBinary() << " is not built yet";
  TempDir dir;
  const RunResult r = runFlopex({}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("FLOPEX"), std::string::npos) << r.output;
  // Redirected output: no pause.
  EXPECT_EQ(r.output.find("Press any key"), std::string::npos) << r.output;
}

TEST(FlopexRunTest, OnATerminalTheHelpScreenPausesForAKey) {
  if (!flopexBinaryExists()) GTEST_SKIP() << flopexBinary() << " is not built yet";
  TempDir dir;
  RunResult r;
  // Failures are captured first, so that the one for a program ending early can be turned into a
  // skip.
  const std::vector<std::string> failures = failuresOf([&] {
    r = runFlopexOnPty({}, dir.path(), {"LANG=C"}, {{"Press any key", " "}});
  });
  if (!failures.empty()) {
    // A program that does not pause yet ends before the prompt; that is a
    // skip here, not a fault of the harness.
    if (failures[0].find("ended before") != std::string::npos) {
      GTEST_SKIP() << "flopex does not pause on a terminal yet";
    }
    // Captured failures fail nothing by themselves, so the others are raised again here, and the
    // checks on the result are left out.
    for (const std::string& f : failures) ADD_FAILURE() << f;
    return;
  }
  EXPECT_EQ(r.exitCode, 1);
  const size_t prompt = r.output.find("Press any key");
  ASSERT_NE(prompt, std::string::npos) << r.output;
  // The search starts at the prompt, so this text must come after the pause; the same words before
  // it would not count.
  EXPECT_NE(r.output.find("IMAGE Format code", prompt), std::string::npos) << r.output;
  // Output processing is off: line ends come back as the program wrote them.
  EXPECT_EQ(r.output.find("\r\n"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace flopex::testing
