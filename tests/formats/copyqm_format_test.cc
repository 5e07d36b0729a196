// The COPYQM reader (code 5), on image files written into a scratch
// directory, and against dsktrans's own images.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/disk_geometry.h"
#include "core/image_format.h"
#include "core/image_file.h"
#include "core/image_tables.h"
#include "formats/copyqm_blocks.h"
#include "formats/copyqm_format.h"
#include "formats/hdcopy_format.h"
#include "formats/hdcopy_record.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix/posix_host.h"
#include "tests/support/capacity_names.h"
#include "tests/support/compressed_fixture.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

using namespace flopex::testing;  // NOLINT: the fixture and its helpers

// ---------------------------------------------------------------------------
// COPYQM reader

class CopyqmReaderTest : public CompressedReaderFixture {
 protected:
  // A header with one sector per track (sides of 512 bytes), for blocks
  // written out by hand.
  static Bytes smallHeader(uint8_t storedCylinders, uint8_t cylinders, uint16_t sectorsPerTrack = 1,
                           uint8_t media = 0xF0) {
    Bytes block(17, 0);
    put16(block, 0, 512);
    block[2] = 1;
    put16(block, 3, 1);
    block[5] = 2;
    put16(block, 6, 16);
    put16(block, 8, static_cast<uint16_t>(cylinders * 2 * sectorsPerTrack));
    block[10] = media;
    put16(block, 11, 1);
    put16(block, 13, sectorsPerTrack);
    put16(block, 15, 2);
    return testing::copyqmHeader(block, storedCylinders, cylinders, 0);
  }
};

TEST_F(CopyqmReaderTest, ReadsEveryCapacityInBothLayouts) {
  for (const CopyqmLayout layout : {CopyqmLayout::PerSide, CopyqmLayout::Stream}) {
    for (const DiskShape& shape : kAllShapes) {
      SCOPED_TRACE(std::string(layout == CopyqmLayout::Stream ? "stream, " : "per side, ") +
                   shapeName(shape));
      const Bytes raw = testing::syntheticDisk(shape, 100 + shape.sectorsPerTrack);
      CopyqmOptions options;
      options.layout = layout;
      const std::string name = writeImage(testing::writeCopyqm(raw, options));
      const ImageFormat& reader = copyqmFormat();
      ASSERT_TRUE(probe(reader, name));
      ASSERT_TRUE(readGeometry(reader, name));
      EXPECT_EQ(layout_.geometry.sectorsPerTrack, shape.sectorsPerTrack);
      EXPECT_EQ(layout_.geometry.totalSectors, raw.size() / kSector);
      expectEverySector(raw);
      expectTables(raw);
    }
  }
}

TEST_F(CopyqmReaderTest, DataStartsAfterTheComment) {
  const Bytes raw = testing::syntheticDisk(testing::kShape720K, 21);
  for (const std::string comment : {"x", "A comment the copier stores behind its header"}) {
    SCOPED_TRACE(comment);
    CopyqmOptions options;
    options.comment = comment;
    const std::string name = writeImage(testing::writeCopyqm(raw, options));
    const ImageFormat& reader = copyqmFormat();
    ASSERT_TRUE(readGeometry(reader, name));
    expectEverySector(raw);
  }
}

// Hand-written block streams on sides of one 512-byte sector: what each
// side reads as, the sides behind the stored data F6h, and no sector
// beyond the diskette.
TEST_F(CopyqmReaderTest, BlockStreamsReadAsTheirSides) {
  Bytes runPastTheData;
  testing::appendRunBlock(runPastTheData, 0xAA, 1536);
  testing::appendLiteralBlock(runPastTheData, Bytes{1, 2, 3});
  Bytes shortStream;
  testing::appendLiteralBlock(shortStream, filled(700, 0x5C));
  struct Case {
    const char* name;
    uint8_t storedCylinders, cylinders;
    Bytes blocks;
    Bytes sides;  // every sector of the diskette, in order
  };
  const Case cases[] = {
      // Side 0 ends in the blocks 3, 41h, 42h, 43h, -4, 58h, 0; side 1's
      // first block follows the 0.
      {"literal, run and zero blocks", 1, 1,
       concat({blocksOf({-505, 0x00}), blocksOf({3, 0x41, 0x42, 0x43, -4, 0x58, 0}),
               blocksOf({2, 0x78, 0x79, -510, 0x11, 0})}),
       concat({filled(505, 0), Bytes{0x41, 0x42, 0x43, 0x58, 0x58, 0x58, 0x58}, Bytes{0x78, 0x79},
               filled(510, 0x11)})},
      {"a zero count inside a side adds nothing", 1, 1,
       concat({blocksOf({3, 0x41, 0x42, 0x43, -4, 0x58, 0}), blocksOf({-505, 0x00, 0, 0, -512, 0x22})}),
       concat({Bytes{0x41, 0x42, 0x43, 0x58, 0x58, 0x58, 0x58}, filled(505, 0), filled(512, 0x22)})},
      // One stored cylinder of two: 1024 bytes are stored, the run is 1536 long.
      {"a run that reaches past the stored data", 1, 2, runPastTheData,
       concat({filled(2 * kSector, 0xAA), filled(2 * kSector, kFiller)})},
      {"a stream that ends early", 2, 2, shortStream,
       concat({filled(700, 0x5C), filled(4 * kSector - 700, kFiller)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = writeImage(concat({smallHeader(c.storedCylinders, c.cylinders), c.blocks}));
    const ImageFormat& reader = copyqmFormat();
    ASSERT_TRUE(readGeometry(reader, name));
    const auto count = static_cast<uint16_t>(c.sides.size() / kSector);
    EXPECT_EQ(sectors(0, count), c.sides);
    for (uint16_t sector = count; sector-- > 0;) {
      const auto at = c.sides.begin() + sector * static_cast<std::ptrdiff_t>(kSector);
      EXPECT_EQ(sectors(sector), Bytes(at, at + static_cast<std::ptrdiff_t>(kSector)))
          << sector;
    }
    EXPECT_FALSE(sectors(count));  // beyond the diskette
  }
}

TEST_F(CopyqmReaderTest, BlocksRunAcrossSides) {
  // A literal of 700 bytes ends inside side 1; a run of 1500 covers the rest
  // of side 1, all of side 2 and part of side 4; a literal of one byte ends
  // the stream inside side 4.
  Bytes literal(700);
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = static_cast<uint8_t>(i * 7 + 1);
  Bytes blocks;
  testing::appendLiteralBlock(blocks, literal);
  testing::appendRunBlock(blocks, 0x33, 1500);
  testing::appendLiteralBlock(blocks, Bytes{0x44});
  const std::string name = writeImage(concat({smallHeader(3, 3), blocks}));
  const ImageFormat& reader = copyqmFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  const auto all = sectors(0, 6);
  ASSERT_TRUE(all);
  const Bytes expected = concat({literal, filled(1500, 0x33), Bytes{0x44}});
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all->begin()));
  // The rest of side 4 and side 5 are not stored.
  EXPECT_TRUE(std::all_of(all->begin() + static_cast<std::ptrdiff_t>(expected.size()), all->end(),
                          [](uint8_t b) { return b == kFiller; }));
  // Each side alone, in an order that never finds the side before cached.
  for (const uint16_t sector : {2, 1, 4, 3, 0, 5}) {
    EXPECT_EQ(sectors(sector),
              Bytes(all->begin() + sector * kSector, all->begin() + (sector + 1) * kSector))
        << sector;
  }
}

TEST_F(CopyqmReaderTest, ARunOf32768AcrossSidesExpands) {
  // Sides of 36 sectors (18432 bytes): the run begins inside side 0 and
  // ends inside side 1, the literals behind it fill sides 1 to 3.
  Bytes expected(4 * 36 * kSector);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i * 7 + i / 509);
  std::fill_n(expected.begin() + 1000, 32768, 0x5A);
  Bytes blocks;
  testing::appendLiteralBlock(blocks, std::span(expected).first(1000));
  testing::appendRunBlock(blocks, 0x5A, 32768);
  ASSERT_EQ(blocks[1002], 0x00);
  ASSERT_EQ(blocks[1003], 0x80);  // the count -32768
  const auto rest = std::span(expected).subspan(1000 + 32768);
  testing::appendLiteralBlock(blocks, rest.first(20000));
  testing::appendLiteralBlock(blocks, rest.subspan(20000));
  const std::string name = writeImage(concat({smallHeader(2, 2, 36), blocks}));
  const ImageFormat& reader = copyqmFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  EXPECT_EQ(sectors(0, 4 * 36), expected);
  // Each side alone, decoded afresh from where it begins in the stream.
  for (uint16_t side : {3, 1, 2, 0}) {
    SCOPED_TRACE(side);
    const auto start = expected.begin() + side * 36 * static_cast<std::ptrdiff_t>(kSector);
    EXPECT_EQ(sectors(static_cast<uint16_t>(side * 36), 36),
              Bytes(start, start + 36 * static_cast<std::ptrdiff_t>(kSector)));
  }
}

TEST_F(CopyqmReaderTest, FilesCutInsideABlockFail) {
  const Bytes header = smallHeader(1, 1);
  for (const Bytes& blocks : {Bytes{0x00, 0x02, 1, 2, 3},  // a literal of 512 cut to 3
                              Bytes{0x05},                 // half a count
                              Bytes{0xFF, 0xFF},           // a run without its byte
                              concat({blocksOf({-100, 9}), Bytes{0x05}})}) {
    SCOPED_TRACE(blocks.size());
    const ImageFormat& reader = copyqmFormat();
    EXPECT_FALSE(readGeometry(reader, writeImage(concat({header, blocks}))));
  }
  // Behind the stored data the file is not consulted.
  const ImageFormat& reader = copyqmFormat();
  EXPECT_TRUE(readGeometry(reader, writeImage(concat({header, blocksOf({-1024, 9}), Bytes{0x05}}))));
}

TEST_F(CopyqmReaderTest, ACommentRunningPastTheEndFails) {
  Bytes file = concat({smallHeader(1, 1), blocksOf({-1024, 9})});
  put16(file, 0x6F, 100);
  const ImageFormat& reader = copyqmFormat();
  EXPECT_FALSE(readGeometry(reader, writeImage(file)));
}

TEST_F(CopyqmReaderTest, SidesPastTheStoredCylindersReadAsFiller) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 31);
  for (const CopyqmLayout layout : {CopyqmLayout::PerSide, CopyqmLayout::Stream}) {
    for (const int stored : {0, 40}) {
      SCOPED_TRACE(stored);
      CopyqmOptions options;
      options.layout = layout;
      options.storedCylinders = stored;
      const std::string name = writeImage(testing::writeCopyqm(raw, options));
      const ImageFormat& reader = copyqmFormat();
      ASSERT_TRUE(readGeometry(reader, name));
      const auto storedSectors = static_cast<uint16_t>(stored * 2 * 18);
      Bytes expected(raw.begin(), raw.begin() + storedSectors * kSector);
      expected.resize(raw.size(), kFiller);
      expectEverySector(expected);
    }
  }
}

TEST_F(CopyqmReaderTest, ExpandsEachSideOnce) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 41);
  const std::string name = writeImage(testing::writeCopyqm(raw));
  const ImageFormat& reader = copyqmFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  ImageFile file(dos_, name);
  ASSERT_TRUE(file.ok());
  auto& r = mapped();
  Bytes dest(2 * kSector);
  dos_.reads = 0;
  ASSERT_TRUE(r.readImagedSectors(36, 1, dest));
  const int sideReads = dos_.reads;
  EXPECT_GT(sideReads, 0);
  ASSERT_TRUE(r.readImagedSectors(40, 2, dest));
  ASSERT_TRUE(r.readImagedSectors(53, 1, dest));
  EXPECT_EQ(dos_.reads, sideReads);
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + kSector), sectorOf(raw, 53));
}

TEST_F(CopyqmReaderTest, EachImageAndTheNext) {
  const Bytes rawA = testing::syntheticDisk(testing::kShape1440K, 51);
  const Bytes rawB = testing::syntheticDisk(testing::kShape360K, 52);
  const std::string a = writeImage(testing::writeCopyqm(rawA), "A.CQM");
  const std::string b = writeImage(testing::writeCopyqm(rawB), "B.CQM");
  const ImageFormat& reader = copyqmFormat();
  ASSERT_TRUE(readGeometry(reader, a));
  ASSERT_TRUE(sectors(0));
  ASSERT_TRUE(sectors(18 * 100));
  ImageTables tables;
  ASSERT_TRUE(readGeometry(reader, b));
  expectEverySector(rawB);
  // B has 80 sides; side 100 of A is no side of B.
  EXPECT_FALSE(sectors(9 * 100));
  EXPECT_FALSE(sectors(9 * 80));
  // A damaged image after a good one reads nothing.
  ASSERT_TRUE(readGeometry(reader, a));
  const std::string damaged = writeImage(concat({smallHeader(1, 1), Bytes{0x05}}), "C.CQM");
  EXPECT_FALSE(readGeometry(reader, damaged));
  EXPECT_FALSE(loadTables(tables));
}

TEST_F(CopyqmReaderTest, NothingReadForAnEarlierFileIsServed) {
  // The images follow one another under one name, so that the same file
  // positions hold other bytes each time.
  const Bytes rawA = testing::syntheticDisk(testing::kShape1440K, 53);
  const Bytes rawB = testing::syntheticDisk(testing::kShape1440K, 54);
  const ImageFormat& reader = copyqmFormat();
  for (const Bytes* raw : {&rawA, &rawB, &rawA}) {
    const std::string name = writeImage(testing::writeCopyqm(*raw));
    ASSERT_TRUE(readGeometry(reader, name));
    expectEverySector(*raw);
    expectTables(*raw);
  }
}

TEST_F(CopyqmReaderTest, ABadStretchFailsOnlyTheSideItLiesIn) {
  // Six sides of 512 bytes, each one literal block; the stretch lies in
  // the literal of side 2.
  std::vector<Bytes> sides;
  Bytes blocks;
  for (uint8_t side = 0; side < 6; ++side) {
    Bytes bytes(kSector);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(side * 40 + i);
    testing::appendLiteralBlock(blocks, bytes);
    sides.push_back(bytes);
  }
  const std::string name = writeImage(concat({smallHeader(3, 3), blocks}));
  const int64_t stretch = 133 + 2 * (2 + kSector) + 2 + 100;
  const ImageFormat& reader = copyqmFormat();
  for (const bool shortReads : {false, true}) {
    SCOPED_TRACE(shortReads ? "short reads" : "failing reads");
    dos_.badFrom = stretch;
    dos_.badEnd = stretch + 8;
    dos_.shortReads = shortReads;
    ASSERT_TRUE(readGeometry(reader, name));
    for (const uint16_t sector : {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0}) {
      if (sector == 2) {
        EXPECT_FALSE(sectors(sector));
      } else {
        EXPECT_EQ(sectors(sector), sides[sector]) << sector;
      }
    }
    dos_.badEnd = 0;
    EXPECT_EQ(sectors(2), sides[2]);
  }
}

TEST_F(CopyqmReaderTest, TheBlocksOfASideComeInOneHostRead) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 55);
  const std::string name = writeImage(testing::writeCopyqm(raw));
  const ImageFormat& reader = copyqmFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  ImageFile file(dos_, name);
  ASSERT_TRUE(file.ok());
  Bytes dest(kSector);
  // A side's blocks take less room than the window, which starts at the
  // first of them; one side's window may already hold the next one's.
  for (uint16_t side = 0; side < 160; ++side) {
    dos_.reads = 0;
    const auto sector = static_cast<uint16_t>(side * 18);
    ASSERT_TRUE(mapped().readImagedSectors(sector, 1, dest));
    EXPECT_LE(dos_.reads, 1) << "side " << side;
    ASSERT_EQ(dest, sectorOf(raw, sector)) << "side " << side;
  }
}

TEST_F(CopyqmReaderTest, RefusesHeadersOutsideTheTables) {
  struct Case {
    uint8_t stored;
    uint8_t cylinders;
    uint16_t sectorsPerTrack;
    bool accepted;
  };
  for (const Case& c :
       {Case{82, 82, 1, true}, Case{1, 83, 1, false}, Case{83, 82, 1, false}, Case{1, 1, 0, false},
        Case{1, 1, 128, false}, Case{1, 1, 127, true}, Case{5, 2, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.stored) + "/" + std::to_string(c.cylinders) + "/" +
                 std::to_string(c.sectorsPerTrack));
    Bytes blocks;
    testing::appendRunBlock(blocks, 0x00, 32767);
    const std::string name =
        writeImage(concat({smallHeader(c.stored, c.cylinders, c.sectorsPerTrack), blocks}));
    const ImageFormat& reader = copyqmFormat();
    EXPECT_EQ(readGeometry(reader, name), c.accepted);
    ImageTables tables;
    EXPECT_EQ(loadTables(tables), c.accepted);
  }
}

TEST_F(CopyqmReaderTest, DiskTypeByTheParameterBlock) {
  struct Case {
    uint8_t media;
    uint16_t sectorsPerTrack;
    DiskType type;
  };
  for (const Case& c : {Case{0xF8, 36, DiskType::Disk2880K}, Case{0xF0, 36, DiskType::Disk2880K},
                        Case{0xF0, 18, DiskType::Disk1440K}, Case{0xFD, 9, DiskType::Disk360K},
                        Case{0xF9, 15, DiskType::Disk1200K}}) {
    SCOPED_TRACE(c.sectorsPerTrack);
    Bytes blocks;
    testing::appendRunBlock(blocks, 0x00, 512);
    const std::string name =
        writeImage(concat({smallHeader(1, 80, c.sectorsPerTrack, c.media), blocks}));
    const ImageFormat& reader = copyqmFormat();
    ASSERT_TRUE(readGeometry(reader, name));
    EXPECT_EQ(image_->diskType(), c.type);
  }
}

// Files written by a CopyQM writer of another project (libdsk's dsktrans).
class CopyqmDsktransTest : public CompressedReaderFixture {
 protected:
  void SetUp() override {
    if (testing::findHostTool("dsktrans").empty()) GTEST_SKIP() << "dsktrans is not installed";
  }

  Bytes convert(const Bytes& raw, const std::vector<std::string>& extra = {}) {
    const std::string in = writeImage(raw, "RAW.IMG");
    const std::string out = (dir_.path() / "OUT.CQM").string();
    std::filesystem::remove(out);
    std::vector<std::string> argv{"dsktrans", "-itype", "raw", "-otype", "copyqm"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(in);
    argv.push_back(out);
    const auto result = testing::runHostTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::ifstream file(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  void expectReads(const Bytes& file, const Bytes& raw) {
    const std::string name = writeImage(file, "DISK.CQM");
    const ImageFormat& reader = copyqmFormat();
    ASSERT_TRUE(probe(reader, name));
    ASSERT_TRUE(readGeometry(reader, name));
    EXPECT_EQ(diskTypeName(image_->diskType()),
              testing::expectedCapacityName(raw.at(21), raw.at(24)));
    expectEverySector(raw);
    expectTables(raw);
  }
};

TEST_F(CopyqmDsktransTest, ReadsItsFilesAtEveryCapacity) {
  for (const DiskShape& shape : kAllShapes) {
    SCOPED_TRACE(shapeName(shape));
    const Bytes raw = testing::syntheticDisk(shape, 200 + shape.cylinders);
    const Bytes file = convert(raw);
    ASSERT_GT(file.size(), 133u);
    // What the writer puts in the header: the boot sector's parameter
    // block, all cylinders stored, no comment.
    EXPECT_TRUE(std::equal(file.begin() + 3, file.begin() + 20, raw.begin() + 11));
    EXPECT_EQ(file[90], shape.cylinders);
    EXPECT_EQ(file[91], shape.cylinders);
    expectReads(file, raw);
  }
}

TEST_F(CopyqmDsktransTest, ReadsItsFilesWithAComment) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 301);
  // The writer's own comment.
  const Bytes withOwnComment = convert(raw, {"-comment", "Made for the reader's tests"});
  EXPECT_EQ(withOwnComment[0x6F] | (withOwnComment[0x70] << 8), 27);
  expectReads(withOwnComment, raw);
  // A comment put in afterwards: the length at 6Fh and the bytes behind the header.
  Bytes patched = convert(raw);
  const std::string comment = "An inserted comment of some length\r\n";
  put16(patched, 0x6F, static_cast<uint16_t>(comment.size()));
  patched.insert(patched.begin() + 133, comment.begin(), comment.end());
  expectReads(patched, raw);
}

}  // namespace
}  // namespace flopex
