// The DUP reader (code 1): cylinders placed by a table in the header.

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
#include "formats/dup_format.h"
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

// ---------------------------------------------------------------- DUP ---

constexpr std::string_view kDupText = "Image file of a diskette by THE DUPLICATOR";

// One table entry as dupFile writes it. firstSector counts from the start of the file, not from
// the end of the header, so a cylinder stored right behind the 1536-byte header has 3. In these
// tests kinds 0 and 1 are read from the file and kind 2 is made up from fill.
struct DupCylinder {
  uint16_t storageKind = 0;
  uint16_t firstSector = 0;
  uint8_t fill = 0;
};

// A DUP file of the given length: header, table, every block after the
// header tagged with its offset, and the boot sector at 1536.
Bytes dupFile(size_t length, uint8_t diskTypeByte, const std::vector<DupCylinder>& cylinders,
              const BootFields& boot) {
  Bytes file(length, 0);
  // Tagging comes first so that the header and boot sector written below overwrite it. A tag holds
  // the block's own file offset, which lets a test see where a sector was fetched from.
  tagBlocks(file, 1536);
  std::copy(kDupText.begin(), kDupText.end(), file.begin());
  file[74] = diskTypeByte;
  for (size_t c = 0; c < cylinders.size(); ++c) {
    // Entries are 8 bytes long and start at 96, so cylinder 1 has its kind at 106, its first
    // sector at 108 and its fill byte at 110. The length passed in must cover the whole table; 80
    // entries end at 736.
    put16(file, 96 + c * 8 + 2, cylinders[c].storageKind);
    put16(file, 96 + c * 8 + 4, cylinders[c].firstSector);
    file[96 + c * 8 + 6] = cylinders[c].fill;
  }
  // 2048 is 1536 plus one 512-byte sector, so a shorter file gets no boot sector. Sector 0 of the
  // diskette loses its tag here, which is why the tests check offsets from sector 1 on.
  if (length >= 2048) place(file, 1536, bootSector(boot));
  return file;
}

using DupReaderTest = ReorderedReaderTest;

// The stale values must survive: a failed readGeometry may not leave the layout half changed.
// Recognition needs less of the file than reading the geometry does.
TEST_F(DupReaderTest, FileOf1537BytesIsRecognisedButHasNoBootSector) {
  layout.geometry.sectorsPerTrack = 9;  // left by an earlier image
  layout.bootSectorOffset = 77;
  const auto name = writeImage(dupFile(1537, 4, {}, BootFields{}));
  const ImageFormat& reader = dupFormat();
  EXPECT_TRUE(probe(reader, name));
  EXPECT_FALSE(readGeometry(reader, name));
  EXPECT_EQ(layout.geometry.sectorsPerTrack, 9);
  EXPECT_EQ(layout.bootSectorOffset, 77);
  ImageTables tables;
  EXPECT_FALSE(loadTables(tables));
}

TEST_F(DupReaderTest, GeometryComesFromTheBootSectorAt1536) {
  BootFields boot = bootFor(0xF0, 18);
  // An unusual value that shows the fields were read from this boot sector.
  boot.reservedSectors = 3;
  const auto name = writeImage(dupFile(8192, 4, {{0, 3, 0}}, boot));
  const ImageFormat& reader = dupFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  EXPECT_EQ(layout.geometry.sectorsPerTrack, 18);
  EXPECT_EQ(layout.geometry.reservedSectors, 3);
  // Two FATs of 9 sectors, 3 reserved sectors and 224 root entries at 16 to a sector: 18 + 3 + 14
  // = 35.
  EXPECT_EQ(layout.geometry.firstDataSector, 2 * 9 + 3 + 224 / 16);
  EXPECT_EQ(layout.bootSectorOffset, 1536);
}

// Type byte 4 goes with both 15 and 18 sectors per track, and there the boot sector decides. Bytes
// 0 and 5 give Unknown however sound the boot sector is, yet readGeometry still succeeds.
TEST_F(DupReaderTest, DiskTypeFollowsTheTypeByteAndTheBootSector) {
  struct Case {
    uint8_t media;
    uint16_t sectorsPerTrack;
    uint8_t typeByte;
    DiskType expected;
  };
  const Case cases[] = {
      {0xFD, 9, 1, DiskType::Disk360K},   {0xF9, 9, 2, DiskType::Disk720K},
      {0xF9, 15, 3, DiskType::Disk1200K}, {0xF0, 18, 4, DiskType::Disk1440K},
      {0xF9, 15, 4, DiskType::Disk1200K}, {0xF0, 18, 5, DiskType::Unknown},
      {0xF0, 18, 0, DiskType::Unknown},   {0xF9, 15, 5, DiskType::Unknown},
  };
  for (const Case& c : cases) {
    const auto name =
        writeImage(dupFile(4096, c.typeByte, {}, bootFor(c.media, c.sectorsPerTrack)));
    const ImageFormat& reader = dupFormat();
    ASSERT_TRUE(readGeometry(reader, name));
    EXPECT_EQ(image->diskType(), c.expected)
        << int(c.typeByte) << " " << c.sectorsPerTrack;
  }
}

// Cylinder 0 at sector 3, cylinder 1 at sector 39: the 36 sectors of two
// 18-sector sides.
const std::vector<DupCylinder> kWideCylinders = {{0, 3, 0}, {0, 39, 0}};

// Type byte 4 with 15 sectors per track: the sides keep 18-sector spacing in the file, with 3
// sectors unused after the first side. Sector 29 is the 15th of side 1, so it lies at 3 + 18 + 14
// = 35.
TEST_F(DupReaderTest, WideLayoutPutsTheSecondSide18SectorsOn) {
  const auto name = writeImage(dupFile(1536 + 72 * kSector, 4, kWideCylinders, bootFor(0xF9, 15)));
  const ImageFormat& reader = dupFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  ASSERT_EQ(image->diskType(), DiskType::Disk1200K);
  struct Case {
    uint16_t sector;
    uint32_t fileSector;
  };
  for (const Case& c : {Case{1, 4}, Case{14, 3 + 14}, Case{15, 3 + 18}, Case{29, 3 + 32},
                        Case{30, 39}, Case{45, 39 + 18}}) {
    EXPECT_EQ(sourceOf(c.sector), c.fileSector * kSector) << "sector " << c.sector;
  }
}

// The same diskette under type byte 3 has no gap: a cylinder takes 30 sectors, so the second
// starts at 3 + 30 = 33 and sector 15 lies at 18 instead of 21.
TEST_F(DupReaderTest, TypeByte3KeepsTheSidesTogether) {
  const auto name =
      writeImage(dupFile(1536 + 72 * kSector, 3, {{0, 3, 0}, {0, 33, 0}}, bootFor(0xF9, 15)));
  const ImageFormat& reader = dupFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  ASSERT_EQ(image->diskType(), DiskType::Disk1200K);
  EXPECT_EQ(sourceOf(15), (3 + 15) * kSector);
  EXPECT_EQ(sourceOf(29), (3 + 29) * kSector);
  EXPECT_EQ(sourceOf(30), 33 * kSector);
}

TEST_F(DupReaderTest, NextImageClearsTheWideLayout) {
  const ImageFormat& reader = dupFormat();
  const auto wide =
      writeImage(dupFile(1536 + 72 * kSector, 4, kWideCylinders, bootFor(0xF9, 15)), "WIDE.IMG");
  ASSERT_TRUE(readGeometry(reader, wide));
  ASSERT_EQ(image->diskType(), DiskType::Disk1200K);
  // Shows that the wide layout was really in force; otherwise the check on the next image would
  // prove nothing.
  ASSERT_EQ(sourceOf(15), (3 + 18) * kSector);

  // The next image is recognised and loaded without a call of diskType in
  // between that could clear the layout itself.
  const auto plain = writeImage(
      dupFile(1536 + 72 * kSector, 3, {{0, 3, 0}, {0, 33, 0}}, bootFor(0xF9, 15)), "PLAIN.IMG");
  ASSERT_TRUE(readGeometry(reader, plain));
  EXPECT_EQ(sourceOf(15), (3 + 15) * kSector);
}

TEST_F(DupReaderTest, FilledCylinderReadsAsItsFillByteWithoutTheFile) {
  // Cylinder 1 lies far beyond the end of the file; storage kind 2 must not
  // look there.
  const auto name = writeImage(dupFile(
      1536 + 36 * kSector, 4, {{0, 3, 0}, {2, 60000, 0xF6}, {2, 60000, 0x00}}, bootFor(0xF0, 18)));
  const ImageFormat& reader = dupFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  // Filled with a value that neither the fill bytes nor the tag would leave throughout, so
  // unwritten sectors show up.
  Bytes dest(3 * kSector, 0x11);
  // One run across the border: sector 35 is the last of cylinder 0 and comes from the file, 36 and
  // 37 come from the fill byte of cylinder 1.
  ASSERT_TRUE(readSectors(35, 3, dest));
  EXPECT_EQ(get32(dest.data()), (3 + 35) * kSector);
  EXPECT_TRUE(allBytes(dest.data() + kSector, 2 * kSector, 0xF6));
  // Sector 72 opens cylinder 2. The buffer still holds the tag of sector 35, so zeros prove that
  // it was written.
  ASSERT_TRUE(readSectors(72, 1, std::span(dest).first(kSector)));
  EXPECT_TRUE(allBytes(dest.data(), kSector, 0x00));
}

// Kind 1 has to be read from the file, so the read fails although the entry carries a fill byte.
// The same place under kind 2 is never looked up.
TEST_F(DupReaderTest, StoredCylinderBeyondTheFileFails) {
  const auto name =
      writeImage(dupFile(1536 + 36 * kSector, 4, {{0, 3, 0}, {1, 60000, 0xF6}}, bootFor(0xF0, 18)));
  const ImageFormat& reader = dupFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  Bytes dest(kSector, 0);
  EXPECT_FALSE(readSectors(36, 1, dest));
}

TEST_F(DupReaderTest, ClusterAcrossTwoCylindersReadsEachFromItsOwnPlace) {
  BootFields boot = bootFor(0xFD, 9);
  boot.sectorsPerCluster = 2;
  // Cylinder 1 is put at 40 instead of 21, where it would follow cylinder 0 directly, so a reader
  // that simply reads on past sector 17 gets the wrong tag.
  const auto name = writeImage(dupFile(1536 + 60 * kSector, 1, {{0, 3, 0}, {0, 40, 0}}, boot));
  const ImageFormat& reader = dupFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  ImageTables tables;
  ASSERT_TRUE(loadTables(tables));
  ImageFile file(dos, name);
  ASSERT_TRUE(readCluster(0, 17, tables));
  EXPECT_EQ(get32(clusterBuffer.data()), (3 + 17) * kSector);
  EXPECT_EQ(get32(clusterBuffer.data() + kSector), 40 * kSector);
}

TEST_F(DupReaderTest, SectorsBeyondTheTableOrWithoutTrackSizeFail) {
  BootFields boot = bootFor(0xFD, 9);
  const auto name = writeImage(dupFile(4096, 1, std::vector<DupCylinder>(80, {2, 0, 0xF6}), boot));
  const ImageFormat& reader = dupFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  Bytes dest(2 * kSector, 0);
  // 80 cylinders of 2 x 9 sectors make 1440, so 1439 is the last one mapped. With every cylinder
  // filled, the 4096-byte file length plays no part in the failures below.
  EXPECT_TRUE(readSectors(80 * 18 - 1, 1, dest));
  EXPECT_FALSE(readSectors(80 * 18, 1, dest));
  EXPECT_FALSE(readSectors(80 * 18 - 1, 2, dest));  // the run walks off the table

  // A boot sector without sectors per track maps nothing.
  boot.sectorsPerTrack = 0;
  ASSERT_TRUE(readGeometry(
      reader, writeImage(dupFile(4096, 1, std::vector<DupCylinder>(80, {2, 0, 0xF6}), boot), "B.IMG")));
  EXPECT_FALSE(readSectors(0, 1, dest));
  // An empty run succeeds even here, since no sector has to be mapped.
  EXPECT_TRUE(readSectors(0, 0, dest));
}

TEST_F(DupReaderTest, NeverWritesBeyondTheBuffer) {
  BootFields boot = bootFor(0xF0, 18);
  boot.bytesPerSector = 1024;  // each sector is 1024 bytes in the file and the buffer
  const auto name = writeImage(dupFile(8192, 4, {{0, 3, 0}}, boot));
  const ImageFormat& reader = dupFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  Bytes memory(3 * kSector, 0x55);
  const auto dest = std::span(memory).first(2 * kSector);
  EXPECT_TRUE(readSectors(1, 1, dest));
  // firstSector counts in the boot sector's own sector size: (3 + 1) x 1024 = 4096. The boot
  // sector itself stays at 1536.
  EXPECT_EQ(get32(memory.data()), 4 * 1024u);
  // Two sectors need 2048 bytes and the buffer has 1024. The file reaches to 8192, well past their
  // end at 6144, so it is the buffer that makes this fail.
  EXPECT_FALSE(readSectors(1, 2, dest));
  EXPECT_TRUE(allBytes(memory.data() + 2 * kSector, kSector, 0x55));
}

}  // namespace
}  // namespace flopex
