// /R end to end: every format, built from a known raw diskette, converts
// back to exactly that diskette; tracks a container leaves out come back as
// F6h; the plain image expands as the container does; the output is never
// the input, an existing one is replaced only with consent, and a failed
// conversion leaves neither the output nor a temporary file behind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/compressed_writers.h"
#include "tests/support/every_container.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/reordered_writers.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

const std::string kConverted = "  Convert image file success.\n";
const std::string kCannotMake = "  Sorry, target subdirectory can not create.\n";

struct Converted {
  RunResult run;
  Bytes output;
  bool outputExists = false;
};

// Writes the container as DISK.IMG and converts it into OUT.IMA.
Converted convert(const fs::path& dir, const Bytes& container,
                  const std::vector<std::string>& options = {}) {
  writeFile(dir / "DISK.IMG", container);
  std::vector<std::string> args{"DISK.IMG", "OUT.IMA", "/R"};
  args.insert(args.end(), options.begin(), options.end());
  Converted converted;
  converted.run = runFlopex(args, dir);
  converted.outputExists = fs::exists(dir / "OUT.IMA");
  if (converted.outputExists) converted.output = readFile(dir / "OUT.IMA");
  return converted;
}

size_t sideBytes(const DiskShape& shape) { return shape.sectorsPerTrack * 512u; }

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!flopexBinaryExists()) GTEST_SKIP() << "flopex not built";
  }
};

TEST_F(ConversionTest, EveryFormatConvertsBackToTheRawDiskette) {
  const DiskShape shapes[] = {kShape360K, kShape720K, kShape1200K, kShape1440K, kShape2880K};
  for (const DiskShape& shape : shapes) {
    const Bytes raw = syntheticDisk(shape, shape.sectorsPerTrack);
    for (const Container& container : everyContainer()) {
      if (container.wideOnly && shape.sectorsPerTrack != 15) continue;
      SCOPED_TRACE(std::string(container.label) + ", " + std::to_string(shape.sectorsPerTrack) +
                   " sectors, " + std::to_string(shape.cylinders) + " cylinders");
      TempDir dir;
      const Converted converted = convert(dir.path(), container.write(raw), container.options);
      EXPECT_EQ(converted.run.exitCode, 0);
      EXPECT_TRUE(converted.run.output.ends_with(kConverted)) << converted.run.output;
      EXPECT_TRUE(converted.output == raw) << "output of " << converted.output.size() << " bytes";
      EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"DISK.IMG", "OUT.IMA"}));
    }
  }
}

TEST_F(ConversionTest, EightyTwoCylindersOfHdCopyAndCopyqm) {
  const DiskShape shape{0xF0, 18, 82};
  const Bytes raw = syntheticDisk(shape, 82);
  const std::vector<std::pair<std::string, Bytes>> containers = {
      {"HD-COPY 1.7x", writeHdCopy(raw, HdCopyVersion::V17x, 18)},
      {"HD-COPY 1.7alpha", writeHdCopy(raw, HdCopyVersion::V17Alpha, 18)},
      {"COPYQM", writeCopyqm(raw)},
  };
  for (const auto& [label, container] : containers) {
    SCOPED_TRACE(label);
    TempDir dir;
    const Converted converted = convert(dir.path(), container);
    EXPECT_EQ(converted.run.exitCode, 0);
    EXPECT_EQ(converted.output.size(), raw.size());
    EXPECT_TRUE(converted.output == raw);
  }
}

// The stored sides end before the boot sector's last sector, or a side in
// the middle is not in the map: those sectors come back as F6h and every
// other one as the diskette holds it.
TEST_F(ConversionTest, TracksLeftOutComeBackAsFillerExactlyThere) {
  const DiskShape shape = kShape1440K;
  const Bytes raw = syntheticDisk(shape, 7);
  const size_t side = sideBytes(shape);
  const size_t sides = raw.size() / side;

  auto fillerFrom = [&](Bytes bytes, size_t firstSide, size_t endSide) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(firstSide * side),
              bytes.begin() + static_cast<std::ptrdiff_t>(endSide * side), kUnstoredFiller);
    return bytes;
  };
  // HD-COPY's map leaves out sides 5 and 6; its header may name fewer
  // cylinders than the boot sector's.
  auto hdCopyWithout = [&](uint8_t lastCylinder, std::vector<size_t> leftOut) {
    Bytes map((lastCylinder + 1u) * 2u, 1);
    std::vector<Bytes> records;
    for (size_t s = 0; s < map.size(); ++s) {
      if (std::find(leftOut.begin(), leftOut.end(), s) != leftOut.end()) {
        map[s] = 0;
        continue;
      }
      records.push_back(hdCopyRecord(sideOf(raw, 18, s)));
    }
    return hdCopyFile(HdCopyVersion::V17x, lastCylinder, 18, map, records);
  };
  struct Case {
    const char* label;
    Bytes container;
    Bytes expected;
  };
  const Case cases[] = {
      {"COPYQM with 40 of 80 cylinders stored", writeCopyqm(raw, {CopyqmLayout::Stream, "", 40}),
       fillerFrom(raw, 80, sides)},
      {"COPYQM with one cylinder stored", writeCopyqm(raw, {CopyqmLayout::Stream, "", 1}),
       fillerFrom(raw, 2, sides)},
      {"HD-COPY without sides 5 and 6", hdCopyWithout(79, {5, 6}), fillerFrom(raw, 5, 7)},
      {"HD-COPY of 40 cylinders of a 1.44M diskette", hdCopyWithout(39, {}),
       fillerFrom(raw, 80, sides)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const Converted converted = convert(dir.path(), c.container);
    EXPECT_EQ(converted.run.exitCode, 0);
    ASSERT_EQ(converted.output.size(), c.expected.size());
    for (size_t s = 0; s < sides; ++s) {
      const auto at = static_cast<std::ptrdiff_t>(s * side);
      EXPECT_TRUE(std::equal(converted.output.begin() + at, converted.output.begin() + at + side,
                             c.expected.begin() + at))
          << "side " << s;
    }
  }
}

void put16At(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

Bytes withTotalSectors(Bytes raw, uint16_t total) {
  put16At(raw, 19, total);
  return raw;
}

// The first bytes of a diskette followed by F6h up to its size.
Bytes storedThenFiller(const Bytes& stored, size_t size) {
  Bytes bytes(size, kUnstoredFiller);
  std::copy_n(stored.begin(), std::min(stored.size(), size), bytes.begin());
  return bytes;
}

// With a FAT boot sector the plain image holds exactly its total of
// sectors: what a container stores beyond it is left out; without one the
// container's extent counts.
TEST_F(ConversionTest, PlainImageHoldsTheBootSectorsTotal) {
  const Bytes raw = syntheticDisk({0xF0, 18, 82}, 3);
  const Bytes claimsLess = withTotalSectors(raw, 2880);
  const Bytes firstEighty(claimsLess.begin(), claimsLess.begin() + 2880 * 512);
  Bytes noFat = claimsLess;
  put16At(noFat, 22, 0);  // no sectors per FAT: no FAT file system
  const struct {
    const char* label;
    Bytes container;
    Bytes expected;
  } cases[] = {
      {"plain", claimsLess, firstEighty},
      {"HD-COPY", writeHdCopy(claimsLess, HdCopyVersion::V17x, 18), firstEighty},
      {"COPYQM", writeCopyqm(claimsLess), firstEighty},
      {"plain without a FAT", noFat, noFat},
      {"HD-COPY without a FAT", writeHdCopy(noFat, HdCopyVersion::V17x, 18), noFat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const Converted converted = convert(dir.path(), c.container);
    EXPECT_EQ(converted.run.exitCode, 0);
    EXPECT_TRUE(converted.output == c.expected) << converted.output.size() << " bytes";
  }
}

// A 360K DUP image whose table entries past cylinder 39 are zero, or one
// whose cylinder entry points into the header: no header byte comes out,
// and the plain image is the diskette's 368,640 bytes.
TEST_F(ConversionTest, DupCylindersInsideTheHeaderAreNotStored) {
  const Bytes raw = syntheticDisk(kShape360K, 31);
  Bytes zeroEntries = writeDupImage(raw);
  std::fill(zeroEntries.begin() + 96 + 40 * 8, zeroEntries.begin() + 96 + 80 * 8, 0);
  Bytes intoHeader = writeDupImage(raw);
  put16At(intoHeader, 96 + 5 * 8 + 4, 1);  // cylinder 5 "at" offset 512
  Bytes cylinderFiveFiller = raw;
  std::fill_n(cylinderFiveFiller.begin() + 5 * 18 * 512, 18 * 512, kUnstoredFiller);
  const struct {
    const char* label;
    Bytes container;
    Bytes expected;
  } cases[] = {
      {"entries 40 to 79 zero", zeroEntries, raw},
      {"cylinder 5 inside the header", intoHeader, cylinderFiveFiller},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const Converted converted = convert(dir.path(), c.container);
    EXPECT_EQ(converted.run.exitCode, 0);
    EXPECT_EQ(converted.output.size(), 368640u);
    EXPECT_TRUE(converted.output == c.expected);
  }
}

// Sector sizes of no diskette are a bad image; a total beyond what the
// container stores is honoured only within the container's geometry and
// never past 2.88 MB; the stored sectors always come out whole.
TEST_F(ConversionTest, PlainImageIsBoundedByDisketteAndContainer) {
  auto bootSector = [](uint16_t bytesPerSector, uint16_t total) {
    Bytes sector = withTotalSectors(syntheticDisk(kShape1440K, 41), total);
    sector.resize(512);
    put16At(sector, 11, bytesPerSector);
    return sector;
  };
  Bytes bigSectors = withTotalSectors(syntheticDisk(kShape1440K, 43), 360);
  put16At(bigSectors, 11, 4096);
  const Bytes dup360 = withTotalSectors(syntheticDisk(kShape360K, 47), 65535);
  Bytes dupClaimingMore = writeDupImage(syntheticDisk(kShape360K, 47));
  put16At(dupClaimingMore, 1536 + 19, 65535);
  Bytes tenKilobyteSectors = bootSector(1024, 65535);
  tenKilobyteSectors.resize(10 * 1024, 0x5A);
  const struct {
    const char* label;
    Bytes container;
    std::vector<std::string> options;
    std::optional<Bytes> expected;  // nullopt: a bad image, nothing written
    uint32_t damaged = 0;           // sectors /G wrote as F6h, which the run counts
  } cases[] = {
      {"32768-byte sectors", bootSector(32768, 65535), {"/G"}, std::nullopt},
      {"3000-byte sectors", bootSector(3000, 2880), {"/G"}, std::nullopt},
      {"64-byte sectors", bootSector(64, 2880), {"/G"}, std::nullopt},
      {"one sector of 65535", bootSector(512, 65535), {"/G"},
       storedThenFiller(bootSector(512, 65535), 5760 * 512), 5759},
      {"ten 1024-byte sectors of 65535", tenKilobyteSectors, {"/G"},
       storedThenFiller(tenKilobyteSectors, 2880 * 1024), 2870},
      {"4096-byte sectors stored whole", bigSectors, {}, bigSectors},
      // DUP's table holds 80 cylinders of two 9-sector sides.
      {"DUP of 40 cylinders claiming 65535", dupClaimingMore, {},
       storedThenFiller(dup360, 80 * 18 * 512)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const Converted converted = convert(dir.path(), c.container, c.options);
    if (!c.expected) {
      EXPECT_EQ(converted.run.exitCode, 2);
      EXPECT_TRUE(converted.run.output.ends_with(kBad + "\n")) << converted.run.output;
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"DISK.IMG"});
      continue;
    }
    // Sectors beyond the end of the file are damage, which the run counts;
    // tracks a container leaves out are not.
    const std::string count =
        c.damaged == 0 ? "" : "  Damaged sectors: " + std::to_string(c.damaged) + "\n";
    EXPECT_EQ(converted.run.exitCode, c.damaged == 0 ? 0 : 2) << converted.run.output;
    EXPECT_TRUE(converted.run.output.ends_with(kConverted + count)) << converted.run.output;
    EXPECT_EQ(converted.output.size(), c.expected->size());
    EXPECT_TRUE(converted.output == *c.expected);
  }
}

TEST_F(ConversionTest, DsktransCopyqmFilesConvertToWhatDsktransRawGives) {
  if (findHostTool("dsktrans").empty()) GTEST_SKIP() << "dsktrans missing";
  for (const DiskShape& shape : {kShape360K, kShape720K, kShape1200K, kShape1440K, kShape2880K}) {
    SCOPED_TRACE(std::to_string(shape.sectorsPerTrack) + " sectors per track");
    TempDir dir;
    writeFile(dir.path() / "raw.bin", syntheticDisk(shape, 11));
    const std::string raw = (dir.path() / "raw.bin").string();
    const std::string copyqm = (dir.path() / "DISK.CQM").string();
    const std::string back = (dir.path() / "back.bin").string();
    ASSERT_EQ(runHostTool({"dsktrans", "-itype", "raw", "-otype", "copyqm", raw, copyqm}).exitCode, 0);
    ASSERT_EQ(runHostTool({"dsktrans", "-itype", "copyqm", "-otype", "raw", copyqm, back}).exitCode, 0);
    const RunResult run = runFlopex({"DISK.CQM", "OUT.IMA", "/R"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.ends_with(kConverted)) << run.output;
    EXPECT_TRUE(readFile(dir.path() / "OUT.IMA") == readFile(back));
  }
}

TEST_F(ConversionTest, ConvertedImageExpandsToTheSameTreeAsTheContainer) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mtools missing";
  for (int kilobytes : {360, 1200, 1440}) {
    TempDir work;
    const Bytes raw = buildFatImage(standardLayout(kilobytes), work.path());
    for (const Container& container : everyContainer()) {
      if (container.wideOnly && kilobytes != 1200) continue;
      SCOPED_TRACE(std::string(container.label) + ", " + std::to_string(kilobytes) + "K");
      TempDir dir;
      writeFile(dir.path() / "DISK.IMG", container.write(raw));
      std::vector<std::string> expand{"DISK.IMG", "FROMIMG"};
      expand.insert(expand.end(), container.options.begin(), container.options.end());
      EXPECT_EQ(runFlopex(expand, dir.path()).exitCode, 0);
      std::vector<std::string> toRaw{"DISK.IMG", "PLAIN.IMA", "/R"};
      toRaw.insert(toRaw.end(), container.options.begin(), container.options.end());
      EXPECT_EQ(runFlopex(toRaw, dir.path()).exitCode, 0);
      const RunResult plain = runFlopex({"PLAIN.IMA", "FROMIMA", "/F7"}, dir.path());
      EXPECT_TRUE(plain.output.ends_with(kOk + "\n")) << plain.output;
      // DISKVOL.TXT is dated by the run that writes it.
      EXPECT_EQ(compareTrees(dir.path() / "FROMIMG", dir.path() / "FROMIMA", true, {"DISKVOL.TXT"}),
                "");
      EXPECT_TRUE(readFile(dir.path() / "FROMIMG" / "DISKVOL.TXT") ==
                  readFile(dir.path() / "FROMIMA" / "DISKVOL.TXT"));
    }
  }
}

TEST_F(ConversionTest, OutputThatIsTheInputIsRefused) {
  const Bytes raw = syntheticDisk(kShape360K, 5);
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"same name", [](const fs::path&) {}, {"DISK.IMA", "DISK.IMA", "/R"}},
      {"default name of a .IMA image", [](const fs::path&) {}, {"DISK.IMA", "/R"}},
      {"other spelling", [](const fs::path&) {}, {"DISK.IMA", "./disk.ima", "/R"}},
      {"hard link", [](const fs::path& d) { fs::create_hard_link(d / "DISK.IMA", d / "LINK.IMA"); },
       {"DISK.IMA", "LINK.IMA", "/R"}},
      {"symbolic link", [](const fs::path& d) { fs::create_symlink("DISK.IMA", d / "SYM.IMA"); },
       {"DISK.IMA", "SYM.IMA", "/R"}},
      {"pattern into the image's directory", [](const fs::path&) {}, {"*.IMA", ".", "/R", "/O"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // An image of its own diskette, with a second file so that the pattern
    // matches two.
    writeFile(dir.path() / "DISK.IMA", raw);
    writeFile(dir.path() / "OTHER.TXT", {1, 2, 3});
    c.prepare(dir.path());
    const std::string before = snapshotTree(dir.path());
    const RunResult run = runFlopex(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.ends_with(kCannotMake)) << run.output;
    EXPECT_EQ(snapshotTree(dir.path()), before);
  }
}

TEST_F(ConversionTest, ExistingOutputIsReplacedOnlyWithConsent) {
  const Bytes raw = syntheticDisk(kShape720K, 9);
  const Bytes mine{'m', 'i', 'n', 'e'};
  const std::string question = "  Warning! OUT.IMA already exists. Overwrite (Yes/No/All)?";
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string keys;  // typed on a terminal; empty: no terminal
    bool replaced;
    std::string tail;
    int exitCode;
  };
  const Case cases[] = {
      {"no terminal: No", {}, "", false, question + "n\n", 2},
      {"/N", {"/N"}, "", false, "", 2},
      {"/O", {"/O"}, "", true, kConverted, 0},
      {"/O with /N", {"/O", "/N"}, "", true, kConverted, 0},
      {"key Y", {}, "y", true, question + "y\n" + kConverted, 0},
      {"key N", {}, "N", false, question + "n\n", 2},
      {"key A", {}, "a", true, question + "a\n" + kConverted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", writeHdCopy(raw, HdCopyVersion::V17x, 9));
    writeFile(dir.path() / "OUT.IMA", mine);
    std::vector<std::string> args{"DISK.IMG", "OUT.IMA", "/R"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = c.keys.empty()
                              ? runFlopex(args, dir.path())
                              : runFlopexOnPty(args, dir.path(), {"LANG=C"}, {{question, c.keys}});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.output.ends_with("720K disk\n" + c.tail)) << run.output;
    EXPECT_TRUE(readFile(dir.path() / "OUT.IMA") == (c.replaced ? raw : mine));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"DISK.IMG", "OUT.IMA"}));
  }
}

TEST_F(ConversionTest, OutputNamesInBothForms) {
  const Bytes raw = syntheticDisk(kShape360K, 13);
  TempDir dir;
  fs::create_directory(dir.path() / "INTO");
  writeFile(dir.path() / "disk1.ddi", writeDiskdupeImage(raw));
  writeFile(dir.path() / "Disk2.img", writeDupImage(raw));
  // The single form: the base name as the host spells it, in the current
  // directory or in a directory that exists.
  EXPECT_EQ(runFlopex({"disk1.ddi", "/R"}, dir.path()).exitCode, 0);
  EXPECT_TRUE(readFile(dir.path() / "disk1.ima") == raw);
  fs::remove(dir.path() / "disk1.ima");
  EXPECT_EQ(runFlopex({"DISK2.IMG", "INTO", "/R"}, dir.path()).exitCode, 0);
  EXPECT_EQ(namesIn(dir.path() / "INTO"), std::vector<std::string>{"Disk2.IMA"});
  EXPECT_TRUE(readFile(dir.path() / "INTO" / "Disk2.IMA") == raw);
  // The pattern form: every image into the directory, made where missing,
  // under its base name as the host spells it; /M changes nothing.
  const RunResult run = runFlopex({"d*.*", "OUT", "/R", "/M"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, kBanner + "  Image file:   Disk2.img   --   DUP(.IMG) file  --  360K disk\n" +
                            kConverted +
                            "  Image file:   disk1.ddi   --   DISKDUPE(.DDI) file  --  360K disk\n" +
                            kConverted + "\n    File count: 2\n");
  EXPECT_EQ(namesIn(dir.path() / "OUT"), (std::vector<std::string>{"Disk2.IMA", "disk1.ima"}));
  EXPECT_TRUE(readFile(dir.path() / "OUT" / "disk1.ima") == raw);
  EXPECT_TRUE(readFile(dir.path() / "OUT" / "Disk2.IMA") == raw);
}

// An output that ends in a separator names a directory: it is made and
// the plain image goes inside it.
TEST_F(ConversionTest, OutputEndingInASeparatorIsADirectory) {
  const Bytes raw = syntheticDisk(kShape360K, 53);
  for (const std::string& output : {std::string("OUT/"), std::string("OUT\\")}) {
    SCOPED_TRACE(output);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", writeDupImage(raw));
    const RunResult run = runFlopex({"DISK.IMG", output, "/R"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.ends_with(kConverted)) << run.output;
    EXPECT_EQ(namesIn(dir.path() / "OUT"), std::vector<std::string>{"DISK.IMA"});
    EXPECT_TRUE(readFile(dir.path() / "OUT" / "DISK.IMA") == raw);
  }
}

// The pattern form's question names the output as the host does.
TEST_F(ConversionTest, PatternFormQuestionShowsTheHostPath) {
  if (testingWindowsProgram()) GTEST_SKIP() << "on Windows the DOS path is the host's own";
  const Bytes raw = syntheticDisk(kShape360K, 59);
  TempDir dir;
  writeFile(dir.path() / "A.IMG", writeDupImage(raw));
  writeFile(dir.path() / "B.IMG", writeDupImage(raw));
  fs::create_directory(dir.path() / "OUT");
  writeFile(dir.path() / "OUT" / "A.IMA", {'m', 'i', 'n', 'e'});
  const RunResult run = runFlopex({"*.IMG", "OUT", "/R"}, dir.path());
  const std::string shown = (fs::canonical(dir.path()) / "OUT" / "A.IMA").string();
  EXPECT_NE(run.output.find("  Warning! " + shown + " already exists. Overwrite (Yes/No/All)?n\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(readFile(dir.path() / "OUT" / "A.IMA") == Bytes({'m', 'i', 'n', 'e'}));
  EXPECT_TRUE(readFile(dir.path() / "OUT" / "B.IMA") == raw);
}

TEST_F(ConversionTest, ResultLineInChinese) {
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", writeQcopyImage(syntheticDisk(kShape720K, 37)));
  const RunResult run = runFlopex({"DISK.IMG", "/R"}, dir.path(), {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.output.ends_with("  720K disk\n  成功转换IMAGE文件.\n")) << run.output;
}

TEST_F(ConversionTest, OutputTakesTheImagesModificationTime) {
  const Bytes raw = syntheticDisk(kShape1440K, 17);
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", writeCopyqm(raw));
  const struct timespec times[2] = {{0, UTIME_OMIT}, {812345678, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / "DISK.IMG").c_str(), times, 0), 0);
  ASSERT_EQ(runFlopex({"DISK.IMG", "OUT.IMA", "/R"}, dir.path()).exitCode, 0);
  struct stat info{};
  ASSERT_EQ(stat((dir.path() / "OUT.IMA").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 812345678);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
}

// A side whose record is cut off in the middle of the file: without /G
// the image is bad and nothing is left; with /G its sectors are F6h and
// counted as damaged.
TEST_F(ConversionTest, UnreadableSectorFailsTheConversionOrIsFilledWithG) {
  const Bytes raw = syntheticDisk(kShape1440K, 19);
  std::vector<Bytes> records;
  Bytes map(160, 1);
  for (size_t s = 0; s < 160; ++s) records.push_back(hdCopyRecord(sideOf(raw, 18, s)));
  // Side 20's runs add up to more than a side: it cannot expand.
  Bytes runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), {0x00, 0x41, 0xFF});
  records[20] = hdCopyRecordOf(0x00, runs);
  const Bytes container = hdCopyFile(HdCopyVersion::V17x, 79, 18, map, records);
  Bytes expected = raw;
  std::fill_n(expected.begin() + 20 * 18 * 512, 18 * 512, kUnstoredFiller);

  for (bool ignoreErrors : {false, true}) {
    SCOPED_TRACE(ignoreErrors ? "with /G" : "without /G");
    TempDir dir;
    writeFile(dir.path() / "OUT.IMA", {'o', 'l', 'd'});
    const Converted converted =
        convert(dir.path(), container, ignoreErrors ? std::vector<std::string>{"/G", "/O"}
                                                    : std::vector<std::string>{"/O"});
    if (ignoreErrors) {
      // Whole, but not sound: the count says so, and so does the status.
      EXPECT_EQ(converted.run.exitCode, 2);
      EXPECT_TRUE(converted.run.output.ends_with(kConverted + "  Damaged sectors: 18\n"))
          << converted.run.output;
      EXPECT_TRUE(converted.output == expected);
    } else {
      EXPECT_EQ(converted.run.exitCode, 2);
      EXPECT_TRUE(converted.run.output.ends_with(kBad + "\n")) << converted.run.output;
      EXPECT_TRUE(converted.output == Bytes({'o', 'l', 'd'}));
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"DISK.IMG", "OUT.IMA"}));
  }
}

TEST_F(ConversionTest, PlainImageCutShortIsBadUnlessG) {
  const Bytes raw = syntheticDisk(kShape720K, 23);
  const Bytes cut(raw.begin(), raw.end() - 1000);
  Bytes expected = raw;
  // The last whole sector of the cut file is kept; the two it cut into are filled.
  std::fill(expected.end() - 1024, expected.end(), kUnstoredFiller);
  TempDir dir;
  Converted converted = convert(dir.path(), cut);
  EXPECT_EQ(converted.run.exitCode, 2);
  EXPECT_TRUE(converted.run.output.ends_with(kBad + "\n"));
  EXPECT_FALSE(converted.outputExists);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"DISK.IMG"});
  converted = convert(dir.path(), cut, {"/G"});
  EXPECT_EQ(converted.run.exitCode, 2);
  EXPECT_TRUE(converted.run.output.ends_with(kConverted + "  Damaged sectors: 2\n"))
      << converted.run.output;
  EXPECT_TRUE(converted.output == expected);
}

// Root writes through mode 0555, so as root the conversion is made by the
// unprivileged user nobody, in a scratch directory that user can reach.
TEST_F(ConversionTest, OutputDirectoryThatCannotBeWrittenLeavesNothing) {
  const bool asRoot = geteuid() == 0;
  if (asRoot && findHostTool("setpriv").empty()) GTEST_SKIP() << "setpriv is needed to run as nobody";
  TempDir dir;
  const fs::perms readAndSearch = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.path(), readAndSearch | fs::perms::owner_write);
  writeFile(dir.path() / "DISK.IMG", writeQcopyImage(syntheticDisk(kShape360K, 29)));
  fs::permissions(dir.path() / "DISK.IMG", fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir.path() / "RO");
  fs::permissions(dir.path() / "RO", readAndSearch);
  std::vector<std::string> command = {flopexBinary().string(), (dir.path() / "DISK.IMG").string(),
                                      (dir.path() / "RO" / "OUT.IMA").string(), "/R"};
  if (asRoot) command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  const RunResult run = runHostTool(command, {"LANG=C", "LC_ALL=C"});
  fs::permissions(dir.path() / "RO", fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(run.output.ends_with(kWriteError + "\n")) << run.output;
  EXPECT_TRUE(fs::is_empty(dir.path() / "RO"));
}

}  // namespace
}  // namespace flopex::testing
