// The QCOPY reader (code 4): stored cylinders one after another.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/disk_geometry.h"
#include "core/image_format.h"
#include "core/image_file.h"
#include "formats/qcopy_format.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix/posix_host.h"
#include "tests/support/fat_image.h"
#include "tests/support/reordered_fixture.h"
#include "tests/support/reordered_writers.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

using namespace flopex::testing;  // NOLINT: the fixture and its helpers

// -------------------------------------------------------------- QCOPY ---

// A QCOPY file: the map, then `cylinders` stored cylinders of tagged
// blocks, the boot sector at 86.
Bytes qcopyFile(const std::vector<uint8_t>& map, size_t cylinders, const BootFields& boot) {
  // The size is the 86 map bytes plus two sides of 512-byte sectors per stored cylinder: 2
  // cylinders of 9 sectors per track give 86 + 36 * 512 = 18518 bytes.
  Bytes file(86 + cylinders * 2 * boot.sectorsPerTrack * kSector, 0);
  tagBlocks(file, 86);
  std::fill_n(file.begin(), 86, 0);
  std::copy(map.begin(), map.end(), file.begin());
  // With no stored cylinder the file ends at the map, so there is no room for a boot sector and
  // none is placed.
  if (file.size() >= 86 + kSector) place(file, 86, bootSector(boot));
  return file;
}

using QcopyReaderTest = ReorderedReaderTest;

TEST_F(QcopyReaderTest, ProbeWantsAMapOfZerosAndOnesAndMoreThanIt) {
  struct Case {
    size_t length;
    size_t twoAt;  // where a map byte of 2 stands; 86 for none
    bool expected;
  };
  // The first two cases set the length limit: 86 bytes are just the map and are refused, one byte
  // more is enough. A 2 is refused at both ends of the map, positions 0 and 85.
  for (const Case& c : {Case{86, 86, false}, Case{87, 86, true}, Case{4096, 85, false},
                        Case{4096, 0, false}, Case{4096, 86, true}}) {
    Bytes file(c.length, 0);
    if (c.twoAt < 86) file[c.twoAt] = 2;
    const ImageFormat& reader = qcopyFormat();
    EXPECT_EQ(probe(reader, writeImage(file)), c.expected) << c.length << " " << c.twoAt;
  }
}

TEST_F(QcopyReaderTest, StoredCylindersFollowEachOtherWithoutGaps) {
  const auto name = writeImage(qcopyFile({1, 0, 1}, 2, bootFor(0xFD, 9)));
  const ImageFormat& reader = qcopyFormat();
  ASSERT_TRUE(probe(reader, name));
  ASSERT_TRUE(readGeometry(reader, name));
  EXPECT_EQ(layout.bootSectorOffset, 86);
  EXPECT_EQ(sourceOf(1), 86 + 512u);
  EXPECT_EQ(sourceOf(9), 86 + 9 * 512u);  // head 1's first sector
  // Sector 36 opens cylinder 2, since a cylinder has 18 sectors. Cylinder 1 is not stored and
  // takes no room, so cylinder 2 is the second block in the file, at 86 + 9216 = 9302.
  EXPECT_EQ(sourceOf(36), 86 + 9 * 1024u);
  EXPECT_EQ(sourceOf(53), 86 + 9 * 1024u + 17 * 512u);
  Bytes dest(kSector, 0);
  // Sector 18 opens cylinder 1, whose map byte is 0: the read succeeds and delivers F6h bytes
  // instead of file data.
  ASSERT_TRUE(readSectors(18, 1, dest));
  EXPECT_TRUE(allBytes(dest.data(), kSector, 0xF6));
}

TEST_F(QcopyReaderTest, DiskTypeComesFromTheBootSector) {
  struct Case {
    uint8_t media;
    uint16_t sectorsPerTrack;
    DiskType expected;
  };
  for (const Case& c : {Case{0xF0, 18, DiskType::Disk1440K}, Case{0xF0, 36, DiskType::Disk2880K},
                        Case{0xFD, 9, DiskType::Disk360K}, Case{0xF9, 15, DiskType::Disk1200K}}) {
    const auto name = writeImage(qcopyFile({1}, 1, bootFor(c.media, c.sectorsPerTrack)));
    const ImageFormat& reader = qcopyFormat();
    ASSERT_TRUE(readGeometry(reader, name));
    EXPECT_EQ(image->diskType(), c.expected) << c.sectorsPerTrack;
  }
}

TEST_F(QcopyReaderTest, ForcedFormatReadsWithoutProbe) {
  // A map byte of 2 makes probe refuse the file; forced, it counts as
  // stored and adds 2 to the stored cylinders below the next one.
  BootFields boot = bootFor(0xFD, 9);
  boot.sectorsPerCluster = 2;
  // A cylinder's place is the sum of the map bytes up to and including its own, less one: 2 - 1 =
  // 1 for cylinder 0 and 3 - 1 = 2 for cylinder 1. Four stored cylinders leave room for both.
  const auto name = writeImage(qcopyFile({2, 1}, 4, boot));
  const ImageFormat& reader = qcopyFormat();
  ASSERT_FALSE(probe(reader, name));
  const ImageFormat& forced = qcopyFormat();
  ASSERT_TRUE(readGeometry(forced, name));
  ImageTables tables;
  ASSERT_TRUE(loadTables(tables));
  // Cylinder 0 counts as the second stored one, cylinder 1 as the third.
  EXPECT_EQ(tables.fatBytes, 9 * 512);
  // The FAT starts at sector 1, in cylinder 0: 86 + 9216 + 512 = 9814.
  EXPECT_EQ(get32(tables.fatCopy.data()), 86 + 9 * 1024u + 512u);
  EXPECT_EQ(tables.rootBytes, 14 * 512);
  // The root directory starts at sector 1 + 2 * 9 = 19, the second sector of cylinder 1: 86 +
  // 18432 + 512 = 19030.
  EXPECT_EQ(get32(tables.rootCopy.data()), 86 + 2 * 9 * 1024u + 512u);
  ImageFile file(dos, name);
  ASSERT_TRUE(readCluster(0, 18, tables));
  EXPECT_EQ(get32(clusterBuffer.data()), 86 + 2 * 9 * 1024u);
}

TEST_F(QcopyReaderTest, FailedGeometryLeavesNothingToLoad) {
  const ImageFormat& reader = qcopyFormat();
  const auto good = writeImage(qcopyFile({1}, 1, bootFor(0xFD, 9)), "GOOD.BUF");
  ASSERT_TRUE(readGeometry(reader, good));
  // A full boot sector would end at 86 + 512 = 598, so 200 bytes cannot hold one. The good image
  // read before must not leave a geometry that loadTables would still accept.
  const auto shortFile = writeImage(Bytes(200, 1), "SHORT.BUF");
  EXPECT_FALSE(readGeometry(reader, shortFile));
  ImageTables tables;
  EXPECT_FALSE(loadTables(tables));
}

TEST_F(QcopyReaderTest, UnmappableSectorsFail) {
  std::vector<uint8_t> map(86, 0);
  map[0] = 1;
  const auto name = writeImage(qcopyFile(map, 1, bootFor(0xFD, 9)));
  const ImageFormat& reader = qcopyFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  Bytes dest(kSector, 0);
  // Sector 1547 lies in cylinder 85, the last one with a map byte; sector 1548 would need an 87th
  // byte.
  EXPECT_TRUE(readSectors(86 * 18 - 1, 1, dest));
  EXPECT_FALSE(readSectors(86 * 18, 1, dest));

  // A boot sector without sectors per track, or of sectors other than
  // 512 bytes, maps nothing.
  Bytes noTracks = qcopyFile(map, 1, bootFor(0xFD, 9));
  put16(noTracks, 86 + 24, 0);
  // Geometry is still read successfully here; it is the sector read that has to refuse.
  ASSERT_TRUE(readGeometry(reader, writeImage(noTracks, "B.BUF")));
  EXPECT_FALSE(readSectors(0, 1, dest));
  BootFields otherSize = bootFor(0xFD, 9);
  otherSize.bytesPerSector = 1024;
  ASSERT_TRUE(readGeometry(reader, writeImage(qcopyFile(map, 1, otherSize), "C.BUF")));
  EXPECT_FALSE(readSectors(0, 1, dest));
}

TEST_F(QcopyReaderTest, NeverWritesBeyondTheBuffer) {
  const auto name = writeImage(qcopyFile({1}, 1, bootFor(0xFD, 9)));
  const ImageFormat& reader = qcopyFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  Bytes memory(3 * kSector, 0x55);
  // The span covers two of the three sectors in memory. The third keeps its 55h bytes as a guard
  // that shows a write past the span.
  EXPECT_FALSE(readSectors(0, 3, std::span(memory).first(2 * kSector)));
  EXPECT_TRUE(allBytes(memory.data() + 2 * kSector, kSector, 0x55));
}

}  // namespace
}  // namespace flopex
