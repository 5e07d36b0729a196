// The damage report on TeleDisk and ImageDisk images, which record which
// sectors were read with an error and which were not read at all: a
// diskette made by mkfs.fat and mcopy, written by the test writers with
// chosen sectors marked, run through the built program.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/container_writers.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_encoding.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSectorBytes = 512;
constexpr int kSectorsPerTrack = 9;  // 720K

std::string shownPath(std::string path) {
  if (testingWindowsProgram()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// How one container marks a sector: as read with an error, or as holding
// no data.
struct Container {
  const char* name;
  const char* file;
  std::function<std::vector<uint8_t>(const std::vector<ContainerTrack>&)> write;
  std::function<void(ContainerSector&)> markError;
  std::function<void(ContainerSector&)> markNoData;
};

const Container kContainers[] = {
    {"TeleDisk", "DISK.TD0",
     [](const std::vector<ContainerTrack>& tracks) {
       TeleDiskRecipe recipe;
       recipe.compression = TeleDiskCompression::Lzhuf;
       recipe.tracks = tracks;
       return writeTeleDisk(recipe);
     },
     [](ContainerSector& s) { s.teleDiskFlags |= 0x02; },
     [](ContainerSector& s) {
       s.teleDiskFlags = 0x20;
       s.data.clear();
     }},
    {"ImageDisk", "DISK.IMD",
     [](const std::vector<ContainerTrack>& tracks) {
       ImageDiskRecipe recipe;
       recipe.tracks = tracks;
       return writeImageDisk(recipe);
     },
     // Record 5: normal data read with an error; 0: no data.
     [](ContainerSector& s) { s.recordType = 5; },
     [](ContainerSector& s) {
       s.recordType = 0;
       s.data.clear();
     }},
};

std::string pattern(size_t bytes, int seed) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>('a' + (i * 11 + seed) % 26);
  return out;
}

const std::string kInner = pattern(3000, 1);
const std::string kRootFile = "in the root\r\n";

class ContainerDamageEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
    FatImageLayout layout;
    layout.kilobytes = 720;
    layout.directories = {"SUB"};
    layout.files = {{.path = "SUB/INNER.TXT", .contents = kInner},
                    {.path = "ROOT.TXT", .contents = kRootFile}};
    raw_ = buildFatImage(layout, dir_.path());
    ASSERT_FALSE(raw_.empty());
    writeFile(dir_.path() / "RAW.BIN", raw_);
    extractWithMcopy(dir_.path() / "RAW.BIN", dir_.path() / "EXPECTED");
  }

  // The plain image's sector that holds the byte at this offset of a
  // cluster of the entry's chain.
  uint32_t sectorOf(const std::string& path, size_t chainIndex) const {
    const uint16_t first = entryFirstCluster(raw_, entryOffset(raw_, path));
    const uint16_t cluster = clusterChain(raw_, first).at(chainIndex);
    return fatLayout(raw_).clusterOffset(cluster) / kSectorBytes;
  }

  // The diskette's tracks with the given sectors marked.
  std::vector<ContainerTrack> tracksWith(const std::vector<uint32_t>& sectors,
                                         const std::function<void(ContainerSector&)>& mark) const {
    TrackSplit split;
    split.sectorsPerTrack = kSectorsPerTrack;
    std::vector<ContainerTrack> tracks = splitIntoTracks(raw_, split);
    for (const uint32_t sector : sectors) {
      ContainerTrack& track = tracks.at(sector / kSectorsPerTrack);
      const auto found = std::find_if(
          track.sectors.begin(), track.sectors.end(),
          [&](const ContainerSector& s) { return s.sector == sector % kSectorsPerTrack + 1; });
      if (found == track.sectors.end()) throw std::runtime_error("no such sector");
      mark(*found);
    }
    return tracks;
  }

  RunResult run(const Container& c, const std::vector<uint8_t>& file, std::vector<std::string> args,
                const std::vector<std::string>& env = {"LANG=C"}) {
    writeFile(dir_.path() / c.file, file);
    args.insert(args.begin(), c.file);
    return runFlopex(args, dir_.path(), env);
  }

  TempDir dir_;
  std::vector<uint8_t> raw_;
};

// An error sector in the boot sector, the FAT, the root, a subdirectory's
// own cluster and a file: each is named once, in the order the expansion
// reads them, with /G or without; the bytes are used as stored, so the
// tree is the diskette's.
TEST_F(ContainerDamageEndToEndTest, ErrorSectorsAreNamedWhereverTheyLieInEitherLanguage) {
  // 720K: boot sector 0, FATs 1-3 and 4-6, root 7-13.
  const std::vector<uint32_t> errors = {0, 2, 8, sectorOf("SUB", 0), sectorOf("SUB/INNER.TXT", 1)};
  const std::string english = kOk +
                              "\n  Damaged sectors in the boot sector"
                              "\n  Damaged sectors in the FAT"
                              "\n  Damaged sectors in the root directory"
                              "\n  Damaged sectors in " +
                              shownPath("SUB/") + "\n  Damaged sectors in " +
                              shownPath("SUB/INNER.TXT") + "\n";
  const std::string chinese =
      gb2312(
          "  成功展开IMAGE文件.\n  损坏的扇区位于 引导扇区\n  损坏的扇区位于 文件分配表\n"
          "  损坏的扇区位于 根目录\n  损坏的扇区位于 ") +
      shownPath("SUB/") + gb2312("\n  损坏的扇区位于 ") + shownPath("SUB/INNER.TXT") + "\n";
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = c.write(tracksWith(errors, c.markError));
    const struct {
      std::vector<std::string> options;
      std::string tail;
    } runs[] = {{{"/E"}, english}, {{"/E", "/G"}, english}, {{"/C"}, chinese}};
    for (const auto& r : runs) {
      fs::remove_all(dir_.path() / "OUT");
      std::vector<std::string> args = {"OUT"};
      args.insert(args.end(), r.options.begin(), r.options.end());
      const RunResult result = run(c, file, args);
      EXPECT_EQ(result.exitCode, 2) << result.output;
      EXPECT_TRUE(result.output.ends_with(r.tail)) << result.output;
      EXPECT_EQ(compareTrees(dir_.path() / "EXPECTED", dir_.path() / "OUT", true, {"DISKVOL.TXT"}),
                "");
    }
  }
}

// A sector recorded without data, in the second sector of the file's
// second cluster: without /G the image is bad and the file keeps its first
// cluster; with /G that sector is F6h, every other byte as stored, and the
// file is named.
TEST_F(ContainerDamageEndToEndTest, ASectorWithoutDataFailsOrWithGIsF6hAndNamed) {
  const uint32_t missing = sectorOf("SUB/INNER.TXT", 1) + 1;
  std::string withFiller = kInner;
  std::fill_n(withFiller.begin() + 1024 + 512, 512, '\xF6');
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = c.write(tracksWith({missing}, c.markNoData));
    fs::remove_all(dir_.path() / "OUT");
    RunResult result = run(c, file, {"OUT", "/E"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.output.ends_with(kBad + "\n")) << result.output;
    EXPECT_EQ(readFile(dir_.path() / "OUT" / "SUB" / "INNER.TXT"),
              std::vector<uint8_t>(kInner.begin(), kInner.begin() + 1024));
    EXPECT_FALSE(fs::exists(dir_.path() / "OUT" / "ROOT.TXT"));

    fs::remove_all(dir_.path() / "OUT");
    result = run(c, file, {"OUT", "/E", "/G"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.output.ends_with(kOk + "\n  Damaged sectors in " +
                                        shownPath("SUB/INNER.TXT") + "\n"))
        << result.output;
    EXPECT_EQ(readFile(dir_.path() / "OUT" / "SUB" / "INNER.TXT"),
              std::vector<uint8_t>(withFiller.begin(), withFiller.end()));
    EXPECT_EQ(readFile(dir_.path() / "OUT" / "ROOT.TXT"),
              std::vector<uint8_t>(kRootFile.begin(), kRootFile.end()));
  }
}

// /R writes two sectors read with an error as stored and counts them; a
// sound container converts and expands without a word more.
TEST_F(ContainerDamageEndToEndTest, ConversionCountsErrorSectorsAndKeepsTheirBytes) {
  const std::vector<uint32_t> errors = {sectorOf("SUB/INNER.TXT", 0), sectorOf("ROOT.TXT", 0)};
  for (const Container& c : kContainers) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> damaged = c.write(tracksWith(errors, c.markError));
    RunResult result = run(c, damaged, {"OUT.IMA", "/R", "/E", "/O"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.output.ends_with("  Convert image file success.\n  Damaged sectors: 2\n"))
        << result.output;
    EXPECT_TRUE(readFile(dir_.path() / "OUT.IMA") == raw_);
    result = run(c, damaged, {"OUT.IMA", "/R", "/C", "/O"});
    EXPECT_TRUE(result.output.ends_with(gb2312("  成功转换IMAGE文件.\n  损坏的扇区数: 2\n")))
        << result.output;

    const std::vector<uint8_t> sound = c.write(tracksWith({}, c.markError));
    result = run(c, sound, {"OUT.IMA", "/R", "/E", "/O"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.ends_with("  Convert image file success.\n")) << result.output;
    fs::remove_all(dir_.path() / "OUT");
    result = run(c, sound, {"OUT", "/E", "/G"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.ends_with(kOk + "\n")) << result.output;
  }
}

}  // namespace
}  // namespace flopex::testing
