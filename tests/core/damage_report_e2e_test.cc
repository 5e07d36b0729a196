// The damage report end to end: the built program on raw images made by
// mkfs.fat and mcopy and then damaged in one place. Whatever holds damage
// is named after the result line, and the exit status is 2; a sound image
// names nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/compressed_writers.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/long_name_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_encoding.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

// 720K: clusters of two 512-byte sectors.
constexpr int kClusterBytes = 1024;

std::string text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A path as the program shows it: "/" between the parts, "\" on Windows.
std::string shownPath(std::string path) {
  if (testingWindowsProgram()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string pattern(size_t bytes, int seed) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>('A' + (i * 7 + seed) % 26);
  return out;
}

const std::string kInner = pattern(3000, 1);
const std::string kRootFile = "a file of the root\r\n";

// SUB/INNER.BIN is written last: a cut through the data cuts it and
// nothing before it. The root holds SUB, then ROOT.TXT.
ImageBytes cutDiskette(const fs::path& work) {
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.directories = {"SUB"};
  layout.files = {{.path = "ROOT.TXT", .contents = kRootFile},
                  {.path = "SUB/INNER.BIN", .contents = kInner}};
  ImageBytes image = buildFatImage(layout, work);
  if (image.empty()) return image;
  const uint16_t first = entryFirstCluster(image, entryOffset(image, "SUB/INNER.BIN"));
  const uint16_t second = clusterChain(image, first).at(1);
  // 100 bytes into the second cluster: its first sector is short.
  image.resize(fatLayout(image).clusterOffset(second) + 100);
  return image;
}

class DamageReportEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
  }

  RunResult expand(const ImageBytes& image, std::vector<std::string> options,
                   const std::vector<std::string>& env = {"LANG=C"}) {
    writeFile(dir_.path() / "DISK.IMG", image);
    std::vector<std::string> args = {"DISK.IMG", "OUT"};
    args.insert(args.end(), options.begin(), options.end());
    return runFlopex(args, dir_.path(), env);
  }
  fs::path out() const { return dir_.path() / "OUT"; }

  TempDir dir_;
};

// The lines of the two languages, in the three ways they reach a console.
struct Language {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> env;
  std::string result;       // the success line
  std::string sectorsHead;  // what "Damaged sectors in " is
};

std::vector<Language> languages() {
  std::vector<Language> all = {
      {"English", {}, {"LANG=C"}, kOk, "  Damaged sectors in "},
      {"Chinese GB2312",
       {"/C"},
       {"LANG=C"},
       gb2312("  成功展开IMAGE文件."),
       gb2312("  损坏的扇区位于 ")},
  };
  // Windows takes its language from the display language, not a locale.
  if (!testingWindowsProgram()) {
    all.push_back(
        {"Chinese UTF-8", {}, {"LANG=zh_CN.UTF-8"}, "  成功展开IMAGE文件.", "  损坏的扇区位于 "});
  }
  return all;
}

TEST_F(DamageReportEndToEndTest, CutImageWithGWritesF6hAndNamesTheFileInEitherLanguage) {
  const ImageBytes image = cutDiskette(dir_.path());
  ASSERT_FALSE(image.empty());
  const std::string expected =
      kInner.substr(0, kClusterBytes) + std::string(3000 - kClusterBytes, '\xF6');
  for (const Language& language : languages()) {
    SCOPED_TRACE(language.name);
    fs::remove_all(out());
    std::vector<std::string> options = language.options;
    options.push_back("/G");
    const RunResult run = expand(image, options, language.env);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(run.output.ends_with(language.result + "\n" + language.sectorsHead +
                                     shownPath("SUB/INNER.BIN") + "\n"))
        << run.output;
    // The sectors before the cut as stored, every one after it F6h, and the
    // files of the image that the cut spares whole.
    EXPECT_EQ(text(readFile(out() / "SUB" / "INNER.BIN")), expected);
    EXPECT_EQ(text(readFile(out() / "ROOT.TXT")), kRootFile);
  }
}

TEST_F(DamageReportEndToEndTest, CutImageWithoutGIsBadAsBeforeAndNamesNothing) {
  const ImageBytes image = cutDiskette(dir_.path());
  ASSERT_FALSE(image.empty());
  const RunResult run = expand(image, {});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.output.ends_with(kBad + "\n")) << run.output;
  // What came before the failing cluster stays; the walk ended there.
  EXPECT_EQ(text(readFile(out() / "SUB" / "INNER.BIN")), kInner.substr(0, kClusterBytes));
  EXPECT_FALSE(fs::exists(out() / "ROOT.TXT"));
}

// The subdirectory's only cluster is moved to the diskette's last one, and
// the image cut after its first sector: the directory cannot be read
// whole, so with /G the rest of it is skipped, and it is named.
TEST_F(DamageReportEndToEndTest, SubdirectoryClusterBeyondTheEndNamesTheDirectoryWithG) {
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.directories = {"SUB"};
  layout.files = {{.path = "SUB/A.TXT", .contents = "in the subdirectory\r\n"},
                  {.path = "Z.TXT", .contents = kRootFile}};
  ImageBytes image = buildFatImage(layout, dir_.path());
  ASSERT_FALSE(image.empty());
  const FatLayout l = fatLayout(image);
  const size_t subEntry = entryOffset(image, "SUB");
  const uint16_t from = entryFirstCluster(image, subEntry);
  const uint16_t to = l.lastCluster;
  std::copy_n(image.begin() + l.clusterOffset(from), l.clusterBytes,
              image.begin() + l.clusterOffset(to));
  setFatEntry(image, to, 0xFFF);
  setFatEntry(image, from, 0);
  setEntryFirstCluster(image, subEntry, to);
  image.resize(l.clusterOffset(to) + l.bytesPerSector);

  RunResult run = expand(image, {"/G"});
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(run.output.ends_with(kOk + "\n  Damaged sectors in " + shownPath("SUB/") + "\n"))
      << run.output;
  EXPECT_FALSE(fs::exists(out() / "SUB" / "A.TXT"));
  EXPECT_EQ(text(readFile(out() / "Z.TXT")), kRootFile);

  run = expand(image, {"/O"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.output.ends_with(kBad + "\n")) << run.output;
}

// Broken chains under /G, each named once, in the order the walk meets
// them: a file in a subdirectory whose chain loops, then a root file that
// shares a cluster of an earlier one. Without /G the first ends the walk.
TEST_F(DamageReportEndToEndTest, BrokenChainsWithGAreNamedInWalkOrder) {
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.directories = {"SUB"};
  layout.files = {{.path = "A.TXT", .contents = pattern(1500, 2)},
                  {.path = "SUB/LOOP.BIN", .contents = pattern(3000, 3)},
                  {.path = "SHARED.TXT", .contents = pattern(100, 4)}};
  ImageBytes image = buildFatImage(layout, dir_.path());
  ASSERT_FALSE(image.empty());
  const std::vector<uint16_t> loop =
      clusterChain(image, entryFirstCluster(image, entryOffset(image, "SUB/LOOP.BIN")));
  ASSERT_EQ(loop.size(), 3u);
  setFatEntry(image, loop[1], loop[0]);
  setEntryFirstCluster(image, entryOffset(image, "SHARED.TXT"),
                       entryFirstCluster(image, entryOffset(image, "A.TXT")));

  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string lines;
  } cases[] = {
      {"English",
       {"/G"},
       kOk + "\n  Broken cluster chain in " + shownPath("SUB/LOOP.BIN") +
           "\n  Broken cluster chain in SHARED.TXT\n"},
      {"Chinese",
       {"/G", "/C"},
       gb2312("  成功展开IMAGE文件.\n  簇链损坏: ") + shownPath("SUB/LOOP.BIN") +
           gb2312("\n  簇链损坏: SHARED.TXT\n")},
      {"without /G", {}, kBad + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.options;
    options.push_back("/O");
    const RunResult run = expand(image, options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.output.ends_with(c.lines)) << run.output;
  }
}

// A damaged file's name reaches the console as every diskette name does:
// no control byte goes out raw; in the C locale it is "?", in UTF-8 its
// DOS screen glyph.
TEST_F(DamageReportEndToEndTest, ControlBytesOfADamagedNameAreNotSentToTheConsole) {
  if (testingWindowsProgram()) GTEST_SKIP() << "Windows makes no name with control bytes";
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.files = {{.path = "A.TXT", .contents = pattern(100, 5)},
                  {.path = "B.TXT", .contents = pattern(100, 6)}};
  ImageBytes image = buildFatImage(layout, dir_.path());
  ASSERT_FALSE(image.empty());
  const size_t b = entryOffset(image, "B.TXT");
  setEntryFirstCluster(image, b, entryFirstCluster(image, entryOffset(image, "A.TXT")));
  setEntryName(image, b, "B\x1B[2J   TXT");
  RunResult run = expand(image, {"/G"});
  EXPECT_TRUE(run.output.ends_with(kOk + "\n  Broken cluster chain in B?[2J.TXT\n")) << run.output;
  run = expand(image, {"/G", "/O"}, {"LANG=C.UTF-8"});
  EXPECT_TRUE(run.output.ends_with(kOk + "\n  Broken cluster chain in B\u2190[2J.TXT\n"))
      << run.output;
  EXPECT_EQ(run.output.find('\x1B'), std::string::npos);
}

// With /W the line names the file as written: by its long name.
TEST_F(DamageReportEndToEndTest, LongNamesWithWAreWhatTheLinesShow) {
  TempDir work;
  writeHostTree({{"Report for 1995.txt", pattern(3000, 7), localTime(1995, 7, 7, 12, 0, 0)}},
                work.path() / "SRC");
  ImageBytes image = buildLongNameImage(work.path() / "SRC", work.path());
  ASSERT_FALSE(image.empty());
  const RootLongName report = findRootLongName(image, u"Report for 1995.txt");
  ASSERT_TRUE(report.found);
  const uint16_t first = entryFirstCluster(image, rootEntryOffset(report.shortEntry));
  setFatEntry(image, first, first);
  RunResult run = expand(image, {"/G", "/W"}, {"LANG=C.UTF-8"});
  EXPECT_TRUE(run.output.ends_with(kOk + "\n  Broken cluster chain in Report for 1995.txt\n"))
      << run.output;
  run = expand(image, {"/G", "/O"}, {"LANG=C.UTF-8"});
  EXPECT_TRUE(run.output.ends_with(kOk + "\n  Broken cluster chain in " + report.shortName + "\n"))
      << run.output;
}

// In the pattern form each image's lines follow its own result line; the
// sound image names nothing, and the run's status is 2.
TEST_F(DamageReportEndToEndTest, PatternFormNamesTheDamageOfEachImageAfterItsResult) {
  const ImageBytes damaged = cutDiskette(dir_.path());
  ASSERT_FALSE(damaged.empty());
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.files = {{.path = "SOUND.TXT", .contents = kRootFile}};
  const ImageBytes sound = buildFatImage(layout, dir_.path());
  ASSERT_FALSE(sound.empty());
  writeFile(dir_.path() / "DISK1.IMG", damaged);
  writeFile(dir_.path() / "DISK2.IMG", sound);
  RunResult run = runFlopex({"DISK*.IMG", "OUT", "/G", "/M"}, dir_.path());
  EXPECT_EQ(run.exitCode, 2);
  const std::string report1 = reportLine("DISK1.IMG", "Disk Image file", "720K disk");
  const std::string report2 = reportLine("DISK2.IMG", "Disk Image file", "720K disk");
  EXPECT_TRUE(run.output.ends_with(report1 + kOk + "\n  Damaged sectors in " +
                                   shownPath("SUB/INNER.BIN") + "\n" + report2 + kOk +
                                   "\n\n    File count: 2\n"))
      << run.output;
  // The sound image alone: nothing named, status 0.
  fs::remove(dir_.path() / "DISK1.IMG");
  run = runFlopex({"DISK2.IMG", "ALONE"}, dir_.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.output.ends_with(report2 + kOk + "\n")) << run.output;
}

// HD-COPY leaves out every side that holds nothing but F6h: the file over
// such sides reads them as the filler they were, and that is no damage.
TEST_F(DamageReportEndToEndTest, SidesLeftOutByDesignAreNoDamage) {
  FatImageLayout layout;
  layout.kilobytes = 1440;
  const std::string filler(4 * 18 * 512, '\xF6');  // four sides' worth
  layout.files = {{.path = "FILLER.BIN", .contents = filler},
                  {.path = "AFTER.TXT", .contents = kRootFile}};
  const ImageBytes raw = buildFatImage(layout, dir_.path());
  ASSERT_FALSE(raw.empty());
  // Sides of nothing but F6h, which the writer leaves out: three at least.
  size_t fillerSides = 0;
  for (size_t side = 0; side < raw.size() / (18 * 512); ++side) {
    const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(side * 18 * 512);
    fillerSides += std::all_of(begin, begin + 18 * 512, [](uint8_t b) { return b == 0xF6; });
  }
  ASSERT_GE(fillerSides, 3u);
  const Bytes file = writeHdCopy(raw, HdCopyVersion::V17x, 18);
  const RunResult run = expand(file, {"/G"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(run.output.ends_with(kOk + "\n")) << run.output;
  EXPECT_EQ(text(readFile(out() / "FILLER.BIN")), filler);
  EXPECT_EQ(text(readFile(out() / "AFTER.TXT")), kRootFile);
}

}  // namespace
}  // namespace flopex::testing
