// The built program on TeleDisk and ImageDisk images: diskettes made by
// mkfs.fat and mcopy, wrapped by the test writers and by libdsk, and the
// real images of others, against mcopy's extraction of the raw diskette.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/container_writers.h"
#include "tests/support/expands_like_mcopy.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

namespace fs = std::filesystem;
using namespace flopex::testing;  // NOLINT: the writers and the harness

// These labels stand in the program's own report lines, so their spelling is part of what the
// tests check. They go through reportLine for exact comparison, and one test also searches for
// them in the raw output.
const char* const kTeleDisk = "TeleDisk(.TD0) file";
const char* const kImageDisk = "ImageDisk(.IMD) file";

// std::system gives a wait status with the exit code in its high byte, so 127 * 256 is the shell's
// "command not found". Another status counts as available, even a failing one, because only the
// tool's presence is asked here.
bool dsktransAvailable() { return std::system("dsktrans --help >/dev/null 2>&1") != 127 * 256; }

// Runs dsktrans quietly (it draws its progress on standard error); true
// when it succeeded.
bool dsktrans(const std::string& arguments, const fs::path& cwd) {
  // The arguments name files relative to cwd, so the command changes there first, and && keeps
  // dsktrans from running elsewhere when that fails. The quotes let the path hold spaces.
  const std::string command = "cd '" + cwd.string() + "' && dsktrans " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Converts one container to a plain image in a directory of its own and returns the bytes. A run
// that leaves no OUT.IMA gives an empty vector, so the caller's comparison with the raw diskette
// fails as well as the exit code check.
std::vector<uint8_t> convertedBy(const std::vector<uint8_t>& file, const std::string& name,
                                 std::string* output = nullptr) {
  TempDir dir;
  writeFile(dir.path() / name, file);
  const RunResult run = runFlopex({name, "OUT.IMA", "/R", "/E"}, dir.path());
  if (output != nullptr) *output = run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return fs::exists(dir.path() / "OUT.IMA") ? readFile(dir.path() / "OUT.IMA") : std::vector<uint8_t>{};
}

// One way to wrap a raw diskette. The wrap member is a plain function pointer, so the lambdas in
// the table cannot capture; what depends on the capacity has to come in through the two arguments.
struct Wrapping {
  std::string name;
  std::string file;  // the image's file name
  std::string format;
  std::vector<uint8_t> (*wrap)(const std::vector<uint8_t>& raw, int sectorsPerTrack);
};

// The starts 1, 2 and 3 cover the three remainders, so each sector number is listed exactly once
// whatever the track length. Nine sectors give 1, 4, 7, 2, 5, 8, 3, 6, 9.
TrackSplit interleaved(int sectorsPerTrack) {
  TrackSplit split;
  split.sectorsPerTrack = sectorsPerTrack;
  // Interleave 3: 1, 4, 7, ... 2, 5, 8, ...
  for (int start = 1; start <= 3; ++start) {
    for (int r = start; r <= sectorsPerTrack; r += 3) split.sectorOrder.push_back(static_cast<uint8_t>(r));
  }
  return split;
}

// Tracks stored last first, and one cylinder more than the diskette holds
// (as many TeleDisk images do), full of another byte.
std::vector<ContainerTrack> shuffledWithExtraCylinder(const std::vector<uint8_t>& raw, int sectorsPerTrack,
                                                     uint8_t encoding) {
  TrackSplit split = interleaved(sectorsPerTrack);
  split.encoding = encoding;
  std::vector<ContainerTrack> tracks = splitIntoTracks(raw, split);
  // With two tracks to a cylinder, half their number is the count of cylinders and, since
  // cylinders start at 0, also the number of the first one beyond the diskette: 80 tracks of a
  // 360K disk give 40. This has to be taken before the loop adds tracks.
  const uint8_t cylinders = static_cast<uint8_t>(tracks.size() / 2);
  for (uint8_t head = 0; head < 2; ++head) {
    ContainerTrack extra{cylinders, head, {}};
    for (int r = 1; r <= sectorsPerTrack; ++r) {
      ContainerSector sector;
      sector.cylinder = cylinders;
      sector.head = head;
      sector.sector = static_cast<uint8_t>(r);
      sector.data.assign(512, 0xE5);
      sector.encoding = encoding;
      extra.sectors.push_back(sector);
    }
    tracks.push_back(extra);
  }
  // Reversing puts the extra cylinder first and cylinder 0, head 0 last. A reader that took the
  // first stored track for the boot track would find only E5h bytes there.
  return {tracks.rbegin(), tracks.rend()};
}

// The compression packs the whole file, while the encoding is that of the single sector blocks;
// the two vary independently. The two-line comment makes the parser step over a comment block
// before it reaches the tracks.
std::vector<uint8_t> teleDiskOf(const std::vector<uint8_t>& raw, int sectorsPerTrack,
                                TeleDiskCompression compression, uint8_t encoding) {
  TeleDiskRecipe recipe;
  recipe.compression = compression;
  recipe.comment = "Made by the FLOPEX tests\r\nsecond line";
  recipe.tracks = shuffledWithExtraCylinder(raw, sectorsPerTrack, encoding);
  return writeTeleDisk(recipe);
}

// Each entry runs at each capacity and has to lead back to the same raw bytes. A new container
// variant needs only a new entry, provided its file name carries the right extension and its label
// is the one the program prints.
const Wrapping kWrappings[] = {
    {"TeleDisk, normal, raw blocks", "DISK.TD0", kTeleDisk,
     [](const std::vector<uint8_t>& raw, int spt) {
       return teleDiskOf(raw, spt, TeleDiskCompression::None, 0);
     }},
    {"TeleDisk, normal, run blocks", "DISK.TD0", kTeleDisk,
     [](const std::vector<uint8_t>& raw, int spt) {
       return teleDiskOf(raw, spt, TeleDiskCompression::None, 2);
     }},
    {"TeleDisk 2.x advanced (LZHUF)", "DISK.TD0", kTeleDisk,
     [](const std::vector<uint8_t>& raw, int spt) {
       return teleDiskOf(raw, spt, TeleDiskCompression::Lzhuf, 2);
     }},
    {"TeleDisk 1.x advanced (LZW)", "DISK.TD0", kTeleDisk,
     [](const std::vector<uint8_t>& raw, int spt) {
       return teleDiskOf(raw, spt, TeleDiskCompression::Lzw1x, 1);
     }},
    {"ImageDisk, maps, size tables, compressed records", "DISK.IMD", kImageDisk,
     [](const std::vector<uint8_t>& raw, int spt) {
       TrackSplit split = interleaved(spt);
       split.recordType = 2;
       ImageDiskRecipe recipe;
       recipe.tracks = splitIntoTracks(raw, split);
       for (size_t t = 0; t < recipe.tracks.size(); ++t) {
         // The three divisors mix the optional tables: track 0 has all of them, track 1 none,
         // track 2 only a cylinder map, track 3 only a head map, track 5 only a size table. Over
         // the 80 tracks of a 360K disk each of the eight combinations occurs.
         recipe.tracks[t].cylinderMap = t % 2 == 0;
         recipe.tracks[t].headMap = t % 3 == 0;
         recipe.tracks[t].sizeTable = t % 5 == 0;
       }
       return writeImageDisk(recipe);
     }},
    {"ImageDisk, double-stepped: a 40-track disk read in an 80-track drive", "DISK.IMD", kImageDisk,
     [](const std::vector<uint8_t>& raw, int spt) {
       TrackSplit split;
       split.sectorsPerTrack = spt;
       split.step = 2;
       split.recordType = 4;
       ImageDiskRecipe recipe;
       for (ContainerTrack& track : splitIntoTracks(raw, split)) {
         // The stored cylinder is the drive's position, twice the diskette's own: cylinder 10 lies
         // at 20. Without the map a sector's ID would be taken from the track's position, so the
         // map has to carry the real number.
         track.cylinderMap = true;
         // Built while the track is still whole, since the next line moves from it. Even at 1.44M
         // the numbers fit a byte: cylinder 79 lies at 158 and its empty neighbour at 159.
         const ContainerTrack between{static_cast<uint8_t>(track.cylinder + 1), track.head, {}};
         recipe.tracks.push_back(std::move(track));
         recipe.tracks.push_back(between);  // the odd cylinders hold nothing
       }
       return writeImageDisk(recipe);
     }},
};

class TrackContainerEndToEndTest : public ::testing::TestWithParam<int> {
 protected:
  // A skip in SetUp also keeps the test body from running, so the bodies can use the tools without
  // asking again.
  void SetUp() override {
    if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
  }
};

TEST_P(TrackContainerEndToEndTest, ExpandsAndConvertsLikeTheRawDiskette) {
  const int kilobytes = GetParam();
  TempDir work;
  const std::vector<uint8_t> raw = buildFatImage(standardLayout(kilobytes), work.path());
  ASSERT_FALSE(raw.empty());
  // The geometry is used without a check, which holds for the capacities instantiated below. It is
  // 9 sectors a track for 360K and 18 for 1440K, and the wrappers split the raw bytes by it.
  const int sectorsPerTrack = fatGeometry(kilobytes)->sectorsPerTrack;
  // Only two capacities are told apart here. One added to the instantiation would be reported as
  // 1.44M unless it gets its own label.
  const std::string disk = kilobytes == 360 ? "360K disk" : "1.44M disk";
  for (const Wrapping& wrapping : kWrappings) {
    // Names the wrapping in each failure of this round, including those raised inside the helpers,
    // which know nothing of the table.
    SCOPED_TRACE(wrapping.name);
    const std::vector<uint8_t> file = wrapping.wrap(raw, sectorsPerTrack);
    expectExpandsLikeMcopy(raw, file, wrapping.file, {}, reportLine(wrapping.file, wrapping.format, disk));
    // The plain image holds the boot sector's total, not the extra cylinder.
    EXPECT_TRUE(convertedBy(file, wrapping.file) == raw);
  }
}

INSTANTIATE_TEST_SUITE_P(Capacities, TrackContainerEndToEndTest, ::testing::Values(360, 1440));

// libdsk writes ImageDisk and reads both formats: its ImageDisk files
// expand like the raw diskette, and it reads the TeleDisk files the test
// writer writes, normal and LZHUF, interleave and all, as the raw diskette.
// (It does not know the 1.x compression.)
TEST(TrackContainerOracleTest, LibdskAgreesWhereItCan) {
  // The diskette has to be built and the program run before libdsk can be compared, so either
  // missing tool set skips the test instead of failing it.
  if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
  if (!dsktransAvailable()) GTEST_SKIP() << "dsktrans missing";
  TempDir work;
  const std::vector<uint8_t> raw = buildFatImage(standardLayout(360), work.path());
  ASSERT_FALSE(raw.empty());
  writeFile(work.path() / "raw.img", raw);
  ASSERT_TRUE(dsktrans("-itype raw -otype imd raw.img libdsk.imd", work.path()));
  const std::vector<uint8_t> imd = readFile(work.path() / "libdsk.imd");
  expectExpandsLikeMcopy(raw, imd, "DISK.IMD", {}, reportLine("DISK.IMD", kImageDisk, "360K disk"));
  // The vectors are compared inside EXPECT_TRUE, so a mismatch does not print two images of 368640
  // bytes.
  EXPECT_TRUE(convertedBy(imd, "DISK.IMD") == raw);

  for (const auto compression : {TeleDiskCompression::None, TeleDiskCompression::Lzhuf}) {
    TeleDiskRecipe recipe;
    recipe.compression = compression;
    // Interleaved but without the extra cylinder, so that dsktrans's whole output can be compared
    // with the raw diskette byte for byte.
    recipe.tracks = splitIntoTracks(raw, interleaved(9));
    writeFile(work.path() / "ours.td0", writeTeleDisk(recipe));
    // The file of the round before would otherwise still be there, and a conversion that wrote
    // nothing could pass on the old bytes.
    fs::remove(work.path() / "back.img");
    ASSERT_TRUE(dsktrans("-itype tele -otype raw ours.td0 back.img", work.path()));
    EXPECT_TRUE(readFile(work.path() / "back.img") == raw);
  }
}

TEST(TrackContainerOracleTest, NamesWithoutExtensionFindTheContainers) {
  if (!flopexBinaryExists()) GTEST_SKIP() << "flopex missing";
  TempDir dir;
  // 368640 bytes are 40 cylinders of 2 heads and 9 sectors of 512. Filler alone is enough, since
  // only the report line is checked; so this test does not ask for the FAT tools.
  std::vector<uint8_t> raw(368640, 0xF6);
  TeleDiskRecipe recipe;
  recipe.tracks = splitIntoTracks(raw, TrackSplit{});
  writeFile(dir.path() / "DISK1.TD0", writeTeleDisk(recipe));
  writeFile(dir.path() / "DISK2.IMD", writeImageDisk(ImageDiskRecipe{"", recipe.tracks}));
  for (const std::string& name : {std::string("DISK1.TD0"), std::string("DISK2.IMD")}) {
    // The first five characters leave "DISK1" or "DISK2", so the program has to find the extension
    // itself. Both rounds share one directory, and the second can meet the OUT.IMA of the first.
    const RunResult run = runFlopex({name.substr(0, 5), "OUT.IMA", "/R", "/O", "/E"}, dir.path());
    EXPECT_NE(run.output.find("  Image file:   " + name + "   --   "), std::string::npos) << run.output;
  }
}

// Without a FAT the container's IDs give the layout; the sector-pattern
// disk converts to exactly its raw twin (libdsk makes 160K of it).
TEST(TrackContainerSamplesTest, RealImagesConvertExactly) {
  const fs::path samples = samplesDir() / "containers";
  if (!fs::exists(samples)) GTEST_SKIP() << "no samples";
  if (!flopexBinaryExists()) GTEST_SKIP() << "flopex missing";
  const std::vector<uint8_t> twin = readFile(samples / "sector_test_360k.img");
  // Guards the sample itself: a twin of another size would make the comparisons below say nothing
  // about the containers.
  ASSERT_EQ(twin.size(), 368640u);
  for (const std::string& name : {std::string("sector_test_360k.td0"), std::string("sector_test_360k.imd")}) {
    std::string output;
    const std::vector<uint8_t> converted = convertedBy(readFile(samples / name), name, &output);
    EXPECT_TRUE(converted == twin) << name;
    // The extension of the sample decides which label is expected, so a container converted
    // rightly but reported as the other format still fails.
    EXPECT_NE(output.find(name.find(".td0") != std::string::npos ? kTeleDisk : kImageDisk),
              std::string::npos);
  }
}

// The MS-DOS diskette in ImageDisk form expands as mcopy extracts it, with
// libdsk's raw conversion (which is right for this one) as the twin.
TEST(TrackContainerSamplesTest, RealImageDiskExpandsLikeMcopy) {
  const fs::path samples = samplesDir() / "containers";
  if (!fs::exists(samples)) GTEST_SKIP() << "no samples";
  if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
  if (!dsktransAvailable()) GTEST_SKIP() << "dsktrans missing";
  TempDir work;
  const std::vector<uint8_t> imd = readFile(samples / "msdos-ren-del.imd");
  writeFile(work.path() / "in.imd", imd);
  ASSERT_TRUE(dsktrans("-itype imd -otype raw in.imd twin.img", work.path()));
  const std::vector<uint8_t> twin = readFile(work.path() / "twin.img");
  // dsktrans picks the geometry itself, so its result serves as the twin only when it has the full
  // 40 × 2 × 9 sectors.
  ASSERT_EQ(twin.size(), 368640u);
  expectExpandsLikeMcopy(twin, imd, "REN.IMD", {}, reportLine("REN.IMD", kImageDisk, "360K disk"));
  EXPECT_TRUE(convertedBy(imd, "REN.IMD") == twin);
}

// The first sector of the file a root entry names, on a 360K diskette
// (two sectors a cluster, the data from sector 12).
uint32_t firstSectorOf(const std::vector<uint8_t>& raw, const std::string& field) {
  // The root follows the boot sector and two FATs of two sectors each, so it starts at sector 5.
  // Its 112 entries of 32 bytes fill 7 sectors, which puts the data at sector 12.
  constexpr size_t kRoot = 5 * 512;
  for (size_t at = kRoot; at < kRoot + 112 * 32; at += 32) {
    // The field is the name as the directory stores it: eight characters and three, padded with
    // blanks and without a dot, as in "BIG     BIN".
    if (std::equal(field.begin(), field.end(), raw.begin() + static_cast<std::ptrdiff_t>(at))) {
      // The entry holds its first cluster at offset 26, low byte first. Clusters are numbered from
      // 2, so cluster 5 begins at sector 12 + 3 * 2 = 18.
      const uint32_t cluster = raw[at + 26] | (raw[at + 27] << 8);
      return 12 + (cluster - 2) * 2;
    }
  }
  // The test is marked as failed but goes on, with the boot sector as the answer.
  ADD_FAILURE() << field << " not in the root";
  return 0;
}

// Builds one 360K diskette and an LZHUF recipe of it for each test. Tests that need damage alter a
// copy of the recipe. Its tracks stay in plain order without an extra cylinder, so a sector's
// track can be found by division.
class TrackContainerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
    raw_ = buildFatImage(standardLayout(360), work_.path());
    ASSERT_FALSE(raw_.empty());
    TeleDiskRecipe recipe;
    recipe.compression = TeleDiskCompression::Lzhuf;
    recipe.tracks = splitIntoTracks(raw_, interleaved(9));
    teleDisk_ = recipe;
  }
  TempDir work_;
  std::vector<uint8_t> raw_;
  TeleDiskRecipe teleDisk_;
};

TEST_F(TrackContainerRunTest, ListingIsTheRawDiskettes) {
  TempDir dir;
  writeFile(dir.path() / "DISK.TD0", writeTeleDisk(teleDisk_));
  writeFile(dir.path() / "DISK.IMG", raw_);
  const RunResult container = runFlopex({"DISK.TD0", "/I"}, dir.path());
  const RunResult plain = runFlopex({"DISK.IMG", "/I"}, dir.path());
  EXPECT_EQ(container.exitCode, 0);
  // This has to hold before the replacement below: the label is searched for there without a
  // check, and replacing at a position not found would throw.
  ASSERT_NE(plain.output.find("Disk Image file  --  360K disk\n"), std::string::npos) << plain.output;
  std::string expected = plain.output;
  const std::string from = "DISK.IMG   --   Disk Image file";
  // The expected listing is the plain image's own with only the name and format label exchanged.
  // Any other difference, in sizes, dates or totals, fails the comparison.
  expected.replace(expected.find(from), from.size(), "DISK.TD0   --   TeleDisk(.TD0) file");
  EXPECT_EQ(container.output, expected);
}

TEST_F(TrackContainerRunTest, PatternFormExpandsEachContainer) {
  TempDir dir;
  writeFile(dir.path() / "DISKA.TD0", writeTeleDisk(teleDisk_));
  writeFile(dir.path() / "DISKB.IMD", writeImageDisk(ImageDiskRecipe{"b", splitIntoTracks(raw_, TrackSplit{})}));
  // Named so that DISK* does not match it: it serves only as mcopy's source, and the pattern
  // should meet just the two containers.
  writeFile(dir.path() / "raw.bin", raw_);
  extractWithMcopy(dir.path() / "raw.bin", dir.path() / "expected");
  const RunResult run = runFlopex({"DISK*", "OUT", "/M"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("DISKA.TD0   --   TeleDisk(.TD0) file  --  360K disk"), std::string::npos);
  EXPECT_NE(run.output.find("DISKB.IMD   --   ImageDisk(.IMD) file  --  360K disk"), std::string::npos);
  for (const char* sub : {"DISKA", "DISKB"}) {
    // Each container expands into a directory named after its file without the extension.
    // compareTrees answers with an empty string when the trees agree; DISKVOL.TXT is left out of
    // the comparison.
    EXPECT_EQ(compareTrees(dir.path() / "expected", dir.path() / "OUT" / sub, true, {"DISKVOL.TXT"}), "")
        << sub;
  }
}

// A sector of BIG.BIN that TeleDisk recorded without data: the expansion
// says the image is bad; with /G every other file is written as mcopy
// extracts it. Read with an error, the sector's bytes are used as stored.
TEST_F(TrackContainerRunTest, SectorsWithoutDataAreDamageAndErrorsKeepTheirBytes) {
  // Three sectors on is the second sector of the file's second cluster. It belongs to BIG.BIN only
  // if the file's clusters follow each other on the diskette.
  const uint32_t damaged = firstSectorOf(raw_, "BIG     BIN") + 3;
  // Returns a reference into the recipe it is given, so the caller can damage that sector in
  // place. Sector 21, for example, lies on track 21 / 9 = 2 with the number 21 % 9 + 1 = 4. It is
  // searched for by number because the interleave moves it within the track.
  const auto sectorAt = [&](TeleDiskRecipe& recipe) -> ContainerSector& {
    ContainerTrack& track = recipe.tracks.at(damaged / 9);
    for (ContainerSector& sector : track.sectors) {
      if (sector.sector == damaged % 9 + 1) return sector;
    }
    throw std::runtime_error("no such sector");
  };
  // A copy, since the second half of the test starts again from the sound recipe.
  TeleDiskRecipe noData = teleDisk_;
  sectorAt(noData).teleDiskFlags = 0x20;
  TempDir dir;
  writeFile(dir.path() / "DISK.TD0", writeTeleDisk(noData));
  writeFile(dir.path() / "raw.bin", raw_);
  extractWithMcopy(dir.path() / "raw.bin", dir.path() / "expected");
  const RunResult plain = runFlopex({"DISK.TD0", "OUT"}, dir.path());
  EXPECT_NE(plain.output.find(kBad), std::string::npos) << plain.output;
  EXPECT_NE(plain.exitCode, 0);
  const RunResult ignoring = runFlopex({"DISK.TD0", "OUT2", "/G"}, dir.path());
  // BIG.BIN is left out because its missing sector cannot match mcopy's. The line after checks
  // that the file was written all the same. OUT2 keeps this run apart from what the first one left
  // in OUT.
  EXPECT_EQ(compareTrees(dir.path() / "expected", dir.path() / "OUT2", true, {"DISKVOL.TXT", "BIG.BIN"}), "")
      << ignoring.output;
  EXPECT_TRUE(fs::exists(dir.path() / "OUT2" / "BIG.BIN"));
  // The file /G completed is named, and the status says so.
  EXPECT_EQ(ignoring.exitCode, 2);
  EXPECT_TRUE(ignoring.output.ends_with(kOk + "\n  Damaged sectors in BIG.BIN\n")) << ignoring.output;

  // Read with an error: the tree is the diskette's, and BIG.BIN is named.
  TeleDiskRecipe crcError = teleDisk_;
  sectorAt(crcError).teleDiskFlags = 0x02;
  writeFile(dir.path() / "DISK.TD0", writeTeleDisk(crcError));
  const RunResult kept = runFlopex({"DISK.TD0", "OUT3"}, dir.path());
  EXPECT_EQ(kept.exitCode, 2);
  // The whole output is compared here, so a message about a bad image would fail the test: a
  // sector read with an error is only a note after the normal ending.
  EXPECT_EQ(kept.output, kBanner + reportLine("DISK.TD0", kTeleDisk, "360K disk") + kOk +
                             "\n  Damaged sectors in BIG.BIN\n");
  // BIG.BIN is compared this time, unlike after /G, because the stored bytes are the right ones
  // and only the flag speaks of an error.
  EXPECT_EQ(compareTrees(dir.path() / "expected", dir.path() / "OUT3", true, {"DISKVOL.TXT"}), "");
}

}  // namespace
}  // namespace flopex
