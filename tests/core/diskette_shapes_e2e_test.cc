// Diskettes of the less common shapes end to end: sectors of 1024 to 4096
// bytes, one FAT, roots that end inside a sector, the boot-sector search
// when the format is forced, and COPYQM's longest run, each compared with
// what mcopy extracts from the plain image.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/compressed_writers.h"
#include "tests/support/expands_like_mcopy.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/reordered_writers.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

std::string pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) & 0xFF);
  }
  return s;
}

// Files of many clusters whatever the cluster size, one longer than the
// output buffer, an empty one, and a subdirectory whose entries take more
// than one cluster of 512 bytes.
FatImageLayout shapeLayout(int kilobytes, int bytesPerSector, int fatCount, int rootEntries) {
  FatImageLayout layout;
  layout.kilobytes = kilobytes;
  layout.bytesPerSector = bytesPerSector;
  layout.fatCount = fatCount;
  layout.rootEntries = rootEntries;
  layout.label = "SHAPES";
  layout.directories = {"SUB"};
  layout.files = {{"FIRST.BIN", pattern(9000, 1)},
                  {"BIG.BIN", pattern(70001, 2)},
                  {"EMPTY.DAT", ""},
                  {"ODD.TXT", pattern(4097, 3)}};
  for (int i = 0; i < 20; ++i) {
    layout.files.push_back({"SUB/F" + std::to_string(i) + ".TXT", pattern(100 + 300 * i, 10 + i)});
  }
  return layout;
}

class DisketteShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
  }
};

// The root entry count of a diskette, patched into its boot sector. A root
// made for a whole number of sectors and then given fewer entries still
// fills its last sector: where its entries end inside one, mcopy (and the
// Linux kernel) would count only the whole sectors, so the reference is
// extracted from the diskette as made.
std::vector<uint8_t> withRootEntries(std::vector<uint8_t> image, uint16_t entries) {
  image[17] = static_cast<uint8_t>(entries & 0xFF);
  image[18] = static_cast<uint8_t>(entries >> 8);
  return image;
}

TEST_F(DisketteShapesTest, PlainImagesOfOtherSectorSizesFatCountsAndRootsLikeMcopy) {
  struct Case {
    int kilobytes, bytesPerSector, fatCount, rootEntries;
    uint16_t patchedRootEntries;  // 0: as made
    std::string disk;
  };
  const Case cases[] = {
      {1440, 1024, 1, 128, 120, "1.44M disk"},  // a root of 3.75 sectors
      {1440, 2048, 1, 128, 120, "1.44M disk"},  // of 1.875 sectors
      {1440, 512, 1, 128, 120, "1.44M disk"},   // of 7.5 sectors
      {1440, 512, 2, 128, 120, "1.44M disk"},
      {1440, 1024, 2, 224, 0, "1.44M disk"},
      {1440, 4096, 2, 128, 0, "1.44M disk"},
      {1440, 1024, 1, 128, 0, "1.44M disk"},
      {2880, 2048, 1, 256, 240, "2.88M disk"},  // clusters of 4096 bytes
      // 77 cylinders of 8 sectors of 1024 bytes, as the capacity's own
      // layout gives it.
      {1232, 0, 0, 0, 0, "not known disk type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kilobytes) + "K, " + std::to_string(c.bytesPerSector) +
                 " bytes per sector, " + std::to_string(c.fatCount) + " FATs, " +
                 std::to_string(c.rootEntries) + " root entries patched to " +
                 std::to_string(c.patchedRootEntries));
    TempDir work;
    const std::vector<uint8_t> raw = buildFatImage(
        shapeLayout(c.kilobytes, c.bytesPerSector, c.fatCount, c.rootEntries), work.path());
    ASSERT_FALSE(raw.empty());
    const std::vector<uint8_t> image =
        c.patchedRootEntries != 0 ? withRootEntries(raw, c.patchedRootEntries) : raw;
    expectExpandsLikeMcopy(raw, image, "DISK.IMG", {},
                           reportLine("DISK.IMG", "Disk Image file", c.disk));
    // Behind a header of unknown length the search finds the same diskette.
    std::vector<uint8_t> behind(333 + image.size(), 0x11);
    std::copy(image.begin(), image.end(), behind.begin() + 333);
    expectExpandsLikeMcopy(raw, behind, "DISK.IMG", {},
                           reportLine("DISK.IMG", "Flopex AutoSearch file", c.disk));
  }
}

// Every one of the 120 entries is used; the eighth sector of the root holds
// the last eight and room for eight more, which are no entries.
TEST_F(DisketteShapesTest, RootOf120EntriesIsReadToItsLastEntryAndNoFurther) {
  FatImageLayout layout;
  layout.kilobytes = 1440;
  layout.rootEntries = 128;
  layout.label = "FULLROOT";
  for (int i = 0; i < 119; ++i)
    layout.files.push_back({std::string(1, 'R').append(std::to_string(i)).append(".TXT"), pattern(1 + i, i)});
  TempDir work;
  const std::vector<uint8_t> raw = buildFatImage(layout, work.path());
  ASSERT_FALSE(raw.empty());
  const size_t root = (1 + 2 * 9) * 512;
  ASSERT_NE(raw[root + 119 * 32], 0x00) << "the first 120 entries are used";
  ASSERT_EQ(raw[root + 120 * 32], 0x00);
  std::vector<uint8_t> image = withRootEntries(raw, 120);
  // Slot 120 looks like the entry of a file, but lies beyond the root.
  std::copy_n(raw.begin() + root + 32, 32, image.begin() + root + 120 * 32);
  image[root + 120 * 32] = 'X';
  expectExpandsLikeMcopy(raw, image, "DISK.IMG", {},
                         reportLine("DISK.IMG", "Disk Image file", "1.44M disk"));

  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", image);
  const RunResult listing = runFlopex({"DISK.IMG", "/I"}, dir.path());
  size_t total = 0;
  for (int i = 0; i < 119; ++i) total += 1 + i;
  EXPECT_NE(listing.output.find("      R118     TXT"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("      X"), std::string::npos) << listing.output;
  const std::string totals = "      120 file(s)     " + std::to_string(total) + " bytes\n";
  ASSERT_GE(listing.output.size(), totals.size());
  EXPECT_EQ(listing.output.substr(listing.output.size() - totals.size()), totals);
}

// The copiers of codes 1 to 6 stored sectors of 512 bytes only: a boot
// sector in them that claims 1024 is not read as if it were right.
TEST_F(DisketteShapesTest, ContainersWithABootSectorOf1024ByteSectorsAreBad) {
  TempDir work;
  const std::vector<uint8_t> raw = buildFatImage(shapeLayout(1440, 0, 0, 0), work.path());
  ASSERT_FALSE(raw.empty());
  std::vector<uint8_t> claims1024 = raw;
  claims1024[11] = 0x00;
  claims1024[12] = 0x04;
  // The plainly stored boot sector of a reordered file, patched in place.
  auto patched = [&](std::vector<uint8_t> file) {
    const auto at = std::search(file.begin(), file.end(), raw.begin(), raw.begin() + 512);
    EXPECT_NE(at, file.end());
    if (at != file.end()) std::copy_n(claims1024.begin(), 512, at);
    return file;
  };
  struct Case {
    std::string format;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"DUP(.IMG) file", patched(writeDupImage(raw))},
      {"DISKDUPE(.DDI) file", patched(writeDiskdupeImage(raw))},
      {"HD-COPY(.IMG) file", writeHdCopy(claims1024, HdCopyVersion::V17x, 18)},
      {"QCOPY(.BUF) file", patched(writeQcopyImage(raw))},
      {"COPYQM(.IMG) file", writeCopyqm(claims1024)},
      {"HDA-COPY(.IMG) file", writeHdCopy(claims1024, HdCopyVersion::V17Alpha, 18)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", c.file);
    const std::string head = kBanner + reportLine("DISK.IMG", c.format, "1.44M disk");
    const RunResult expanded = runFlopex({"DISK.IMG", "OUT"}, dir.path());
    EXPECT_EQ(expanded.output, head + kBad + "\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "OUT"));
    const RunResult listed = runFlopex({"DISK.IMG", "/I"}, dir.path());
    EXPECT_EQ(listed.output, head + kBad + "\n");
  }
}

// A forced code 14 searches as the automatic run does, in every file anew.
TEST_F(DisketteShapesTest, ForcedSearchFindsEachFilesOwnBootSector) {
  TempDir work;
  const std::vector<uint8_t> raw = buildFatImage(shapeLayout(720, 0, 0, 0), work.path());
  ASSERT_FALSE(raw.empty());
  auto behind = [&](size_t junk) {
    std::vector<uint8_t> file(junk, 0x11);
    file.insert(file.end(), raw.begin(), raw.end());
    return file;
  };
  const std::string report = reportLine("DISK.IMG", "Flopex AutoSearch file", "720K disk");
  expectExpandsLikeMcopy(raw, behind(301), "DISK.IMG", {"/F14"}, report);
  expectExpandsLikeMcopy(raw, behind(0), "DISK.IMG", {"/F14"}, report);

  // In a pattern, the second file's boot sector lies elsewhere than the first's.
  TempDir dir;
  writeFile(dir.path() / "A.IMG", behind(301));
  writeFile(dir.path() / "B.IMG", behind(1700));
  writeFile(dir.path() / "C.IMG", std::vector<uint8_t>(5000, 0x11));  // none at all
  writeFile(dir.path() / "raw.bin", raw);
  extractWithMcopy(dir.path() / "raw.bin", dir.path() / "expected");
  const RunResult result = runFlopex({"*.IMG", "OUT", "/M", "/F14"}, dir.path());
  EXPECT_EQ(result.output, kBanner + reportLine("A.IMG", "Flopex AutoSearch file", "720K disk") +
                               kOk + "\n" +
                               reportLine("B.IMG", "Flopex AutoSearch file", "720K disk") + kOk +
                               "\n" + reportLine("C.IMG", "Flopex AutoSearch file", "720K disk") +
                               kBad + "\n\n    File count: 3\n");
  for (const char* image : {"A", "B"}) {
    EXPECT_EQ(
        compareTrees(dir.path() / "expected", dir.path() / "OUT" / image, true, {"DISKVOL.TXT"}),
        "")
        << image;
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "OUT" / "C"));
}

// A count of -32768 is a run of 32768 bytes; here it runs across the ends
// of track sides of a 1.44M diskette, through the middle of a file.
TEST_F(DisketteShapesTest, CopyqmRunOf32768ExpandsLikeMcopy) {
  FatImageLayout layout;
  layout.kilobytes = 1440;
  layout.files = {{"HEAD.TXT", pattern(700, 5)},
                  {"RUN.BIN", pattern(300, 6) + std::string(40000, 'Z') + pattern(300, 7)},
                  {"TAIL.TXT", pattern(900, 8)}};
  TempDir work;
  const std::vector<uint8_t> raw = buildFatImage(layout, work.path());
  ASSERT_FALSE(raw.empty());
  const std::vector<uint8_t> run(32768, 'Z');
  const auto at = std::search(raw.begin(), raw.end(), run.begin(), run.end());
  ASSERT_NE(at, raw.end());
  const auto start = static_cast<size_t>(at - raw.begin());
  constexpr size_t kSide = 18 * 512;
  ASSERT_NE(start / kSide, (start + run.size() - 1) / kSide) << "the run crosses sides";

  Bytes blocks = copyqmBlocks(std::span(raw).first(start));
  appendRunBlock(blocks, 'Z', 32768);
  const Bytes rest = copyqmBlocks(std::span(raw).subspan(start + run.size()));
  blocks.insert(blocks.end(), rest.begin(), rest.end());
  Bytes file = copyqmHeader(std::span(raw).subspan(11, 17), 80, 80, 0);
  file.insert(file.end(), blocks.begin(), blocks.end());
  const Bytes longestRun{0x00, 0x80, 'Z'};  // the count -32768 and its byte
  ASSERT_NE(std::search(file.begin(), file.end(), longestRun.begin(), longestRun.end()),
            file.end());
  expectExpandsLikeMcopy(raw, file, "DISK.IMG", {},
                         reportLine("DISK.IMG", "COPYQM(.IMG) file", "1.44M disk"));
}

// DOS 1 and 2 read the 160K, 180K and 320K diskettes by the media byte in
// the FAT: where the boot sector says otherwise, their fixed layout holds.
TEST_F(DisketteShapesTest, SmallDisketteWithAWrongBootSectorReadsByItsFixedLayout) {
  struct Case {
    int kilobytes;
    int field;      // boot-sector offset of the field made wrong
    uint8_t value;  // its wrong low byte
  };
  const Case cases[] = {
      {160, 13, 2},    // 2 sectors per cluster, as on the MS-DOS diskette of the samples
      {180, 17, 224},  // 224 root entries
      {180, 26, 2},    // two heads
      {320, 13, 4},    // 4 sectors per cluster
      {320, 22, 3},    // 3 sectors per FAT
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kilobytes) + "K, offset " + std::to_string(c.field));
    FatImageLayout layout = shapeLayout(c.kilobytes, 0, 0, 0);
    layout.files.erase(layout.files.begin() + 1);  // BIG.BIN fills more than 160K
    TempDir work;
    const std::vector<uint8_t> raw = buildFatImage(layout, work.path());
    ASSERT_FALSE(raw.empty());
    std::vector<uint8_t> wrong = raw;
    wrong.at(c.field) = c.value;
    expectExpandsLikeMcopy(raw, wrong, "DISK.IMG", {},
                           reportLine("DISK.IMG", "Disk Image file", "not known disk type"));
  }
}

// The MS-DOS diskette whose boot sector says 2 sectors per cluster where
// DOS used 1: the tree that mcopy reads with the 1 put in.
TEST_F(DisketteShapesTest, MsDos160KSampleExpandsAsWithOneSectorPerCluster) {
  const fs::path sample = samplesDir() / "containers" / "msdos-ren-del.img";
  if (!fs::exists(sample)) GTEST_SKIP() << "no sample " << sample;
  const std::vector<uint8_t> image = readFile(sample);
  ASSERT_EQ(image.size(), 163840u);
  ASSERT_EQ(image.at(13), 2);
  std::vector<uint8_t> mended = image;
  mended.at(13) = 1;
  expectExpandsLikeMcopy(mended, image, "DISK.IMG", {},
                         reportLine("DISK.IMG", "Disk Image file", "not known disk type"));
}

}  // namespace
}  // namespace flopex::testing
