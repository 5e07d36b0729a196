// The HD-COPY readers, 1.7x (code 3) and 1.7α (code 6), on image files
// written into a scratch directory.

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
// HD-COPY readers

struct Version {
  // The version goes to the writer that makes the test file, and the function beside it gives the
  // reader that must read that file. One entry holds both, so a loop over versions cannot pair a
  // file with the other version's reader.
  HdCopyVersion version;
  const ImageFormat& (*format)();
  const char* name;
};
// The two versions keep their geometry at different offsets, so a file written for one is not a
// file for the other's reader. Tests that loop over this array expect the same results from both;
// the others name one reader themselves.
constexpr std::array<Version, 2> kVersions{
    Version{HdCopyVersion::V17x, hdCopyFormat, "1.7x"},
    Version{HdCopyVersion::V17Alpha, hdCopyAlphaFormat, "1.7alpha"}};

// A test calls readGeometry first: it opens the named file, leaves the image in image_ and its
// geometry in layout_, and the later calls to loadTables, sectors and expectEverySector work on
// that image until the next readGeometry.
class HdCopyReaderTest : public CompressedReaderFixture {};

TEST_F(HdCopyReaderTest, ProbesTheAlphaHeader) {
  const ImageFormat& reader = hdCopyAlphaFormat();
  // The smallest file the probe takes. Byte 0 is the last cylinder, byte 1 the sectors per track,
  // and bytes 2 to 165 are the map: 164 entries, two sides for each of 82 cylinders. Byte 166 is
  // the first one behind the header.
  Bytes good(167, 0);
  good[0] = 79;
  good[1] = 18;
  good[2] = 1;
  good[3] = 2;
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t length;
    bool accepted;
  };
  // The cases sit on both sides of each limit: 167 bytes against 166, last cylinder 9 against 8. A
  // map byte of 3 is refused at either end of the map, offsets 2 and 165, but accepted at 166,
  // where the records begin and any value may stand.
  for (const Case& c :
       {Case{"a 167-byte file", 0, 79, 167, true}, Case{"a 166-byte file", 0, 79, 166, false},
        Case{"last cylinder 8", 0, 8, 167, false}, Case{"last cylinder 9", 0, 9, 167, true},
        Case{"8 sectors per track", 1, 8, 167, false}, Case{"map byte 3 first", 2, 3, 167, false},
        Case{"map byte 3 last", 165, 3, 167, false},
        Case{"map byte 3 in the first record", 166, 3, 167, true}}) {
    SCOPED_TRACE(c.what);
    // Each case spoils one byte of a fresh copy and then sets the length. Writing 79 to byte 0
    // changes nothing, so the first two cases differ in their length only.
    Bytes file = good;
    file[c.at] = c.value;
    file.resize(c.length);
    EXPECT_EQ(probe(reader, writeImage(file)), c.accepted);
  }
  // A 1.7x file fails the test: its bytes 14 and 15 are a real geometry.
  const Bytes x =
      testing::writeHdCopy(testing::syntheticDisk(testing::kShape720K), HdCopyVersion::V17x, 9);
  EXPECT_FALSE(probe(reader, writeImage(x)));
}

TEST_F(HdCopyReaderTest, ReadsEveryCapacityInBothVersions) {
  for (const Version& v : kVersions) {
    for (const DiskShape& shape : kAllShapes) {
      SCOPED_TRACE(std::string(v.name) + ", " + shapeName(shape));
      // The sectors per track also serve as the second argument, so that disks with different
      // track lengths are not filled alike.
      const Bytes raw = testing::syntheticDisk(shape, shape.sectorsPerTrack);
      const Bytes file = testing::writeHdCopy(raw, v.version, shape.sectorsPerTrack);
      ASSERT_LT(file.size(), raw.size());  // some sides are left out
      const std::string name = writeImage(file);
      const ImageFormat& reader = v.format();
      ASSERT_TRUE(probe(reader, name));
      ASSERT_TRUE(readGeometry(reader, name));
      EXPECT_EQ(layout_.geometry.sectorsPerTrack, shape.sectorsPerTrack);
      EXPECT_EQ(layout_.geometry.mediaDescriptor, shape.mediaDescriptor);
      // The sides left out of the file still count: the total is that of the whole disk, not of
      // the sides stored.
      EXPECT_EQ(layout_.geometry.totalSectors, raw.size() / kSector);
      expectEverySector(raw);
      expectTables(raw);
    }
  }
}

// A nonzero map entry other than 1 also announces a record. Were 2 taken as "not stored", its
// sides would read as filler and the records behind them would be matched to the wrong sides.
TEST_F(HdCopyReaderTest, MapEntryTwoIsStoredLikeOne) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K, 7);
  const std::string name = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 9, 2));
  const ImageFormat& reader = hdCopyFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  expectEverySector(raw);
}

TEST_F(HdCopyReaderTest, SidesNotInTheMapReadAsFiller) {
  // Only side 0 is stored; side 1 and the sides of cylinder 1 are not.
  const Bytes raw = testing::syntheticDisk(testing::kShape360K);
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  const std::vector<Bytes> records{testing::hdCopyRecord(side0)};
  // One entry a side, in the order of the records: cylinder 0 side 0, cylinder 0 side 1, then
  // cylinder 1. Last cylinder 1 with 9 sectors makes 4 sides, or 36 sectors.
  const std::array<uint8_t, 4> map{1, 0, 0, 0};
  const std::string name = writeImage(testing::hdCopyFile(HdCopyVersion::V17x, 1, 9, map, records));
  const ImageFormat& reader = hdCopyFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  // Sectors 9 to 35 are the three sides without a record, up to the end of the disk. Sector 8,
  // checked below, is the last one of the stored side, so the border between the two kinds lies
  // between them.
  const auto notStored = sectors(9, 27);
  ASSERT_TRUE(notStored);
  EXPECT_EQ(*notStored, filled(27 * kSector, kFiller));
  EXPECT_EQ(sectors(8), sectorOf(raw, 8));
}

// Side 0 holds the boot sector; side 1 ends in a run of zeros whose count
// is given, against sides of 9 × 512 bytes.
Bytes fileEndingInRun(HdCopyVersion version, const Bytes& raw, uint8_t runCount) {
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  // The literal part covers 4608 - 100 = 4508 bytes. A run count of 100 then fills the side
  // exactly, and 101 would make 4609 bytes, one too many.
  const size_t prefix = 9 * kSector - 100;
  const Bytes start(raw.begin() + 9 * kSector, raw.begin() + 9 * kSector + prefix);
  Bytes record1 = testing::hdCopyRecord(start);
  // The run must open with the marker this very record uses, as another byte there would be a
  // literal. The two bytes behind it are the value and the count.
  record1 = withTokens(record1, {markerOf(record1), 0x00, runCount});
  const std::vector<Bytes> records{testing::hdCopyRecord(side0), record1};
  const std::array<uint8_t, 2> map{1, 1};
  return testing::hdCopyFile(version, 0, 9, map, records);
}

TEST_F(HdCopyReaderTest, ARunMayEndAtTheSideEndButNotBeyond) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K, 11);
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    const ImageFormat& reader = v.format();
    const std::string exact = writeImage(fileEndingInRun(v.version, raw, 100), "EXACT.IMG");
    ASSERT_TRUE(readGeometry(reader, exact));
    const auto last = sectors(17);
    ASSERT_TRUE(last);
    // Sector 17 is the last of side 1: its first 412 bytes come from the literals, its last 100
    // from the run.
    EXPECT_EQ(*last, concat({Bytes(raw.begin() + 17 * kSector, raw.begin() + 18 * kSector - 100),
                             filled(100, 0)}));

    const std::string past = writeImage(fileEndingInRun(v.version, raw, 101), "PAST.IMG");
    // The geometry still reads, because the boot sector is on side 0 and the overlong run on side
    // 1 shows only when that side is expanded.
    ASSERT_TRUE(readGeometry(reader, past));
    // Sector 9 lies wholly in the part before the run, yet it fails too: a side is delivered only
    // when its whole record expands.
    EXPECT_FALSE(sectors(9));
    // The failed side is not left cached: side 0 reads, side 1 fails again.
    EXPECT_EQ(sectors(0), sectorOf(raw, 0));
    EXPECT_FALSE(sectors(10));
    EXPECT_FALSE(sectors(9));
  }
}

TEST_F(HdCopyReaderTest, ARecordOfTheE5Kind) {
  // Side 1's record: L = 6, marker E5h.
  const Bytes raw = testing::syntheticDisk(testing::kShape360K);
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  const std::vector<Bytes> records{testing::hdCopyRecord(side0),
                                   Bytes{0x06, 0x00, 0xE5, 0x01, 0xE5, 0x00, 0x04, 0x02}};
  const std::array<uint8_t, 2> map{1, 1};
  const std::string name = writeImage(testing::hdCopyFile(HdCopyVersion::V17x, 0, 9, map, records));
  const ImageFormat& reader = hdCopyFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  const auto got = sectors(9);
  ASSERT_TRUE(got);
  // The length of 6 counts the bytes behind the length field, marker included. They give 01, four
  // zeros from the run E5 00 04, and 02. Only these six bytes are compared, because the record
  // says nothing about the other 4602 of the side.
  EXPECT_EQ(Bytes(got->begin(), got->begin() + 6), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x02}));
}

TEST_F(HdCopyReaderTest, AShorterRecordLeavesWhatTheTrackBufferHeld) {
  // Side 3's record (L = 6) follows longer ones; side 2's record holds
  // the whole side and then two literals more, which makes it fail.
  const Bytes raw = testing::syntheticDisk(testing::kShape360K, 13);
  const auto rawSide = [&](size_t side) { return testing::sideOf(raw, 9, side); };
  Bytes record2 = testing::hdCopyRecord(rawSide(2));
  // Flipping one bit of the marker gives a byte that cannot be the marker, so both extra tokens
  // are literals whatever marker the writer chose for this record.
  const auto extra = static_cast<uint8_t>(markerOf(record2) ^ 1);
  record2 = withTokens(record2, {extra, extra});
  const std::vector<Bytes> records{testing::hdCopyRecord(rawSide(0)), testing::hdCopyRecord(rawSide(1)),
                                   record2, Bytes{0x06, 0x00, 0xE5, 0x01, 0xE5, 0x00, 0x04, 0x02}};
  const std::array<uint8_t, 4> map{1, 1, 1, 1};
  const std::string name = writeImage(testing::hdCopyFile(HdCopyVersion::V17x, 1, 9, map, records));
  const ImageFormat& reader = hdCopyFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  const Bytes own{0x01, 0x00, 0x00, 0x00, 0x00, 0x02};
  // What side 3 must read as when it is expanded over the given side: its own 6 bytes, then bytes
  // 6 to 4607 of what was there before.
  const auto side3After = [&](std::span<const uint8_t> before) {
    return concat({own, Bytes(before.begin() + 6, before.end())});
  };

  // The order of the reads matters from here on, as each one sets what the buffer holds for the
  // next. Side 3 starts at sector 3 × 9 = 27 and is read three times, each time after another side
  // has taken its place in the buffer.
  ASSERT_EQ(sectors(9, 9), Bytes(rawSide(1).begin(), rawSide(1).end()));
  EXPECT_EQ(sectors(27, 9), side3After(rawSide(1)));
  // The failed side 2 filled the buffer before its extra literals.
  EXPECT_FALSE(sectors(18));
  // A failed side is never delivered itself, but it does overwrite the buffer: the bytes behind
  // side 3's own six are now those of side 2, no longer those of side 1.
  EXPECT_EQ(sectors(27, 9), side3After(rawSide(2)));
  EXPECT_EQ(sectors(0, 9), Bytes(rawSide(0).begin(), rawSide(0).end()));
  EXPECT_EQ(sectors(27, 9), side3After(rawSide(0)));
}

TEST_F(HdCopyReaderTest, RefusesDamagedRecords) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K);
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  const std::array<uint8_t, 2> map{1, 1};
  // Four records that end too early: a length of 0 without even a marker, a marker with no tokens,
  // a marker as the last byte, and a run with its value but no count. The lengths themselves are
  // right, so it is the tokens that make side 1 fail.
  for (const Bytes& record :
       {Bytes{0x00, 0x00}, Bytes{0x01, 0x00, 0xE5}, Bytes{0x03, 0x00, 0xE5, 0x01, 0xE5},
        Bytes{0x04, 0x00, 0xE5, 0x01, 0xE5, 0x00}}) {
    SCOPED_TRACE(record.size());
    const std::vector<Bytes> records{testing::hdCopyRecord(side0), record};
    const std::string name =
        writeImage(testing::hdCopyFile(HdCopyVersion::V17x, 0, 9, map, records));
    const ImageFormat& reader = hdCopyFormat();
    // Side 0 is whole, so the image opens; the damage must show at sector 9, the first one that
    // needs the bad record.
    ASSERT_TRUE(readGeometry(reader, name));
    EXPECT_FALSE(sectors(9));
  }
}

TEST_F(HdCopyReaderTest, ExpandsEachSideOnce) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 3);
  const std::string name = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 18));
  const ImageFormat& reader = hdCopyFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  ImageFile file(dos_, name);
  ASSERT_TRUE(file.ok());
  Bytes dest(2 * kSector);
  auto& r = mapped();
  // readGeometry expanded side 0 for the boot sector, and holds it.
  dos_.reads = 0;
  // Sectors 1 and 2 are on side 0, which spans sectors 0 to 17, so they come from memory without a
  // read of the file.
  ASSERT_TRUE(r.readImagedSectors(1, 2, dest));
  EXPECT_EQ(dos_.reads, 0);
  ASSERT_TRUE(r.readImagedSectors(18, 1, dest));
  const int sideReads = dos_.reads;
  EXPECT_GT(sideReads, 0);
  // Sectors 18 and 35 are the first and last of side 1. With 19 and 20 after them, the whole range
  // of the side is shown to be served by the one expansion at sector 18.
  ASSERT_TRUE(r.readImagedSectors(35, 1, dest));
  ASSERT_TRUE(r.readImagedSectors(19, 2, dest));
  EXPECT_EQ(dos_.reads, sideReads);
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + kSector), sectorOf(raw, 19));
  // Only one side is held: side 0 is expanded again.
  ASSERT_TRUE(r.readImagedSectors(0, 1, dest));
  EXPECT_EQ(dos_.reads, 2 * sideReads);
}

TEST_F(HdCopyReaderTest, EachImageHoldsItsOwnSides) {
  const Bytes rawA = testing::syntheticDisk(testing::kShape720K, 1);
  const Bytes rawB = testing::syntheticDisk(testing::kShape720K, 2);
  const std::string a = writeImage(testing::writeHdCopy(rawA, HdCopyVersion::V17Alpha, 9), "A.IMG");
  const std::string b = writeImage(testing::writeHdCopy(rawB, HdCopyVersion::V17Alpha, 9), "B.IMG");
  const ImageFormat& reader = hdCopyAlphaFormat();
  ASSERT_TRUE(readGeometry(reader, a));
  ImageTables tables;
  ASSERT_TRUE(loadTables(tables));
  // Reading from A's data area before B is opened gives A a side in its buffer that could be
  // mistaken for one of B's.
  ASSERT_TRUE(readCluster(0, 20, tables));
  // Moving the image out of image_ keeps A open when the next readGeometry puts B there.
  std::unique_ptr<DiskImage> imageA = std::move(image_);
  // The next image starts afresh: nothing of A's cached side is delivered.
  ASSERT_TRUE(readGeometry(reader, b));
  expectEverySector(rawB);
  // And A, still open, still reads its own sectors.
  image_ = std::move(imageA);
  expectEverySector(rawA);
}

TEST_F(HdCopyReaderTest, AFailedGeometryLeavesNothingOfTheImageBefore) {
  const Bytes raw = testing::syntheticDisk(testing::kShape720K, 1);
  const std::string good = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 9), "A.IMG");
  Bytes cut = testing::writeHdCopy(raw, HdCopyVersion::V17x, 9);
  cut.resize(cut.size() / 2);  // record lengths beyond the end of the file
  const std::string damaged = writeImage(cut, "B.IMG");
  const ImageFormat& reader = hdCopyFormat();
  // The whole image is opened first on purpose: tables or a boot sector kept from it would make
  // the last two checks succeed.
  ASSERT_TRUE(readGeometry(reader, good));
  EXPECT_FALSE(readGeometry(reader, damaged));
  ImageTables tables;
  EXPECT_FALSE(loadTables(tables));
  EXPECT_FALSE(sectors(0));
}

TEST_F(HdCopyReaderTest, SidesBeyondTheImageNeverComeFromAnEarlierOne) {
  const Bytes big = testing::syntheticDisk(testing::kShape1440K, 5);
  const ImageFormat& reader = hdCopyFormat();
  const std::string a = writeImage(testing::writeHdCopy(big, HdCopyVersion::V17x, 18), "A.IMG");
  ASSERT_TRUE(readGeometry(reader, a));
  // Sector 1800 begins side 100, which A has and B, with 4 × 18 = 72 sectors, has not. It is asked
  // of B again below and must fail there.
  ASSERT_TRUE(sectors(18 * 100));
  // B has two cylinders (sides 0 to 3); its map says nothing of side 4.
  const Bytes small(big.begin(), big.begin() + 4 * 18 * kSector);
  const std::string b = writeImage(testing::writeHdCopy(small, HdCopyVersion::V17x, 18), "B.IMG");
  ASSERT_TRUE(readGeometry(reader, b));
  EXPECT_EQ(sectors(18 * 3), sectorOf(big, 18 * 3));
  // One side past the end, sectors 72 to 89, still reads as filler; from side 5 on, sectors are
  // refused.
  EXPECT_EQ(sectors(18 * 4), filled(kSector, kFiller));  // the entry past the last side
  EXPECT_FALSE(sectors(18 * 5));
  EXPECT_FALSE(sectors(18 * 100));
  EXPECT_FALSE(sectors(0xFFFF));
}

TEST_F(HdCopyReaderTest, RefusesHeadersOutsideTheTables) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K);
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  const std::vector<Bytes> records{testing::hdCopyRecord(side0)};
  const std::array<uint8_t, 1> map{1};
  struct Case {
    uint8_t lastCylinder;
    uint8_t sectorsPerTrack;
    bool accepted;
  };
  // Last cylinder 81 is the highest accepted: 82 cylinders of two sides take 164 map entries. The
  // boot sector of a 360K disk does not stand in the way of that header.
  for (const Case& c : {Case{81, 9, true}, Case{82, 9, false}, Case{255, 9, false},
                        Case{0, 0, false}, Case{0, 128, false}, Case{0, 255, false}}) {
    SCOPED_TRACE(std::to_string(c.lastCylinder) + "/" + std::to_string(c.sectorsPerTrack));
    const std::string name = writeImage(
        testing::hdCopyFile(HdCopyVersion::V17x, c.lastCylinder, c.sectorsPerTrack, map, records));
    const ImageFormat& reader = hdCopyFormat();
    EXPECT_EQ(readGeometry(reader, name), c.accepted);
    ImageTables tables;
    EXPECT_EQ(loadTables(tables), c.accepted);
  }
}

TEST_F(HdCopyReaderTest, RefusesABootSectorOfOtherSectorsPerTrack) {
  // The header says 18 sectors, the boot sector 9: the track buffer holds
  // 18, so no sector is addressed by 9 (and none by 0).
  for (const uint16_t bootValue : {uint16_t{9}, uint16_t{0}, uint16_t{36}}) {
    SCOPED_TRACE(bootValue);
    Bytes raw = testing::syntheticDisk(testing::kShape1440K);
    // Offset 24 of the boot sector holds its sectors per track. It is changed before the file is
    // written, so the record of side 0 carries the new value while the header keeps 18. Even 36,
    // twice the header's value, is refused.
    put16(raw, 24, bootValue);
    const std::string name = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 18));
    const ImageFormat& reader = hdCopyFormat();
    EXPECT_FALSE(readGeometry(reader, name));
    ImageTables tables;
    EXPECT_FALSE(loadTables(tables));
    EXPECT_FALSE(sectors(40));
  }
}

TEST_F(HdCopyReaderTest, DeliversSectorsOf512AndRefusesTablesOfOtherSizes) {
  for (const uint16_t bytesPerSector : {uint16_t{256}, uint16_t{1024}, uint16_t{4096}}) {
    SCOPED_TRACE(bytesPerSector);
    Bytes raw = testing::syntheticDisk(testing::kShape720K, 9);
    // Offset 11 of the boot sector holds its bytes per sector.
    put16(raw, 11, bytesPerSector);
    const std::string name = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 9));
    const ImageFormat& reader = hdCopyFormat();
    // Unlike other sectors per track, another sector size does not refuse the geometry: sectors
    // stay readable as 512-byte units, and only loading the tables fails.
    ASSERT_TRUE(readGeometry(reader, name));
    // The copier stored 512-byte sectors: such a boot sector does not
    // describe the file, and its FAT and root are not read with it.
    ImageTables tables;
    EXPECT_FALSE(loadTables(tables));
    EXPECT_EQ(sectors(30), sectorOf(raw, 30));
  }
}

TEST_F(HdCopyReaderTest, DiskTypeFromTheHeaderOnly) {
  struct Case {
    uint8_t lastCylinder;
    uint8_t sectorsPerTrack;
    DiskType type;
  };
  for (const Version& v : kVersions) {
    const ImageFormat& reader = v.format();
    // The type needs both numbers to match a known disk: 79 and 18 give 1440K, while 80 with 18 or
    // 39 with 18 give none. The last cylinder counts from 0, so 39 means 40 cylinders.
    for (const Case& c : {Case{39, 9, DiskType::Disk360K}, Case{79, 9, DiskType::Disk720K},
                          Case{79, 15, DiskType::Disk1200K}, Case{79, 18, DiskType::Disk1440K},
                          Case{80, 18, DiskType::Unknown}, Case{79, 36, DiskType::Unknown},
                          Case{39, 18, DiskType::Unknown}}) {
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(c.lastCylinder) + "/" +
                   std::to_string(c.sectorsPerTrack));
      // No side is stored, so there is no boot sector that could supply the type.
      const std::array<uint8_t, 1> map{0};
      const std::string name =
          writeImage(testing::hdCopyFile(v.version, c.lastCylinder, c.sectorsPerTrack, map, {}));
      // The result is not checked, since the type must come out of the header whether or not the
      // geometry can be read.
      readGeometry(reader, name);
      EXPECT_EQ(image_->diskType(), c.type);
    }
    // A file that does not open still leaves an image to ask, and its type is Unknown.
    readGeometry(reader, dir_.path().string() + "/MISSING.IMG");
    EXPECT_EQ(image_->diskType(), DiskType::Unknown);
  }
}

}  // namespace
}  // namespace flopex
