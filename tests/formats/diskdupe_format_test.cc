// The DISKDUPE reader (code 2): tracks in slots named by a map.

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
#include "formats/diskdupe_format.h"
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

// ----------------------------------------------------------- DISKDUPE ---

struct DdiTrack {
  uint8_t present = 1;
  uint8_t slot = 0;
};

// A DISKDUPE file of the given number of slots, every block tagged with
// its offset, the boot sector at the start of slot 1 and the map at 100.
Bytes diskdupeFile(uint8_t typeByte, size_t trackBytes, size_t slots,
                   const std::vector<DdiTrack>& tracks, const BootFields& boot) {
  Bytes file(trackBytes * slots, 0);
  tagBlocks(file, 0);
  std::fill_n(file.begin(), 1060, 0);
  file[0] = 'I';
  file[1] = 'M';
  file[2] = 0;
  file[10] = typeByte;
  for (size_t t = 0; t < tracks.size(); ++t) {
    file[100 + t * 6] = tracks[t].present;
    file[100 + t * 6 + 1] = tracks[t].slot;
  }
  if (file.size() >= trackBytes + kSector) place(file, trackBytes, bootSector(boot));
  return file;
}

using DiskdupeReaderTest = ReorderedReaderTest;

TEST_F(DiskdupeReaderTest, ProbeWantsIMAndAZeroByte) {
  struct Case {
    Bytes start;
    bool expected;
  };
  const Case cases[] = {
      {{'I', 'M', 0}, true},
      {{'I', 'M', 1, 0, 0}, false},
      {{'I', 'M'}, false},
      {{'I', 'm', 0}, false},
  };
  for (const Case& c : cases) {
    const ImageFormat& reader = diskdupeFormat();
    EXPECT_EQ(probe(reader, writeImage(c.start)), c.expected) << c.start.size();
  }
}

TEST_F(DiskdupeReaderTest, TypeByteChoosesSlotLengthAndCapacity) {
  struct Case {
    uint8_t typeByte;
    int32_t trackBytes;
    DiskType expected;
  };
  const Case cases[] = {
      {1, 4608, DiskType::Disk360K},   {2, 7680, DiskType::Disk1200K},
      {3, 4608, DiskType::Disk720K},   {4, 9216, DiskType::Disk1440K},
      {5, 18432, DiskType::Disk2880K},
  };
  for (const Case& c : cases) {
    BootFields boot = bootFor(0xF0, 18);
    boot.reservedSectors = c.typeByte;  // shows which boot sector was read
    const auto name = writeImage(diskdupeFile(c.typeByte, c.trackBytes, 3, {{1, 1}}, boot));
    const ImageFormat& reader = diskdupeFormat();
    ASSERT_TRUE(readGeometry(reader, name)) << int(c.typeByte);
    EXPECT_EQ(layout.bootSectorOffset, c.trackBytes);
    EXPECT_EQ(layout.geometry.reservedSectors, c.typeByte);
    EXPECT_EQ(image->diskType(), c.expected);
  }
}

TEST_F(DiskdupeReaderTest, TypeByteOutsideTheTableFails) {
  for (uint8_t typeByte : {0, 6, 255}) {
    layout.bootSectorOffset = 77;  // left by an earlier image
    const auto name = writeImage(diskdupeFile(typeByte, 9216, 3, {{1, 1}}, bootFor(0xF0, 18)));
    const ImageFormat& reader = diskdupeFormat();
    EXPECT_TRUE(probe(reader, name));
    EXPECT_FALSE(readGeometry(reader, name)) << int(typeByte);
    EXPECT_EQ(layout.bootSectorOffset, 77);
    EXPECT_EQ(image->diskType(), DiskType::Unknown);
    ImageTables tables;
    EXPECT_FALSE(loadTables(tables));
  }
}

TEST_F(DiskdupeReaderTest, SectorsComeFromTheSlotTheirTrackNames) {
  // Slots out of track order: track 1 in slot 3, track 2 in slot 2.
  const auto name =
      writeImage(diskdupeFile(4, 9216, 4, {{1, 1}, {1, 3}, {1, 2}}, bootFor(0xF0, 18)));
  const ImageFormat& reader = diskdupeFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  struct Case {
    uint16_t sector;
    uint32_t offset;
  };
  for (const Case& c : {Case{17, 9216 + 17 * 512}, Case{18, 3 * 9216}, Case{36, 2 * 9216},
                        Case{37, 2 * 9216 + 512}}) {
    EXPECT_EQ(sourceOf(c.sector), c.offset) << "sector " << c.sector;
  }
  // The tables load the same way, with no probe before (a forced format).
  ImageTables tables;
  ASSERT_TRUE(loadTables(tables));
  EXPECT_EQ(get32(tables.fatCopy.data()), 9216 + 512u);
  EXPECT_EQ(get32(tables.rootCopy.data()), 3 * 9216 + 512u);  // sector 19: track 1
}

TEST_F(DiskdupeReaderTest, A12MDiskInWideSlotsUsesTheirFirst15Sectors) {
  const auto name = writeImage(diskdupeFile(4, 9216, 4, {{1, 1}, {1, 2}}, bootFor(0xF9, 15)));
  const ImageFormat& reader = diskdupeFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  EXPECT_EQ(image->diskType(), DiskType::Disk1200K);
  EXPECT_EQ(sourceOf(14), 9216 + 7168u);
  EXPECT_EQ(sourceOf(15), 2 * 9216u);
  EXPECT_EQ(sourceOf(29), 2 * 9216 + 14 * 512u);
}

TEST_F(DiskdupeReaderTest, PresentByteSaysHowATrackIsKept) {
  // Track 1 is not stored, track 2 is one byte (E5h) throughout, track 3 is
  // stored with an unusual present byte; tracks 1 and 2 name slots beyond
  // the end of the file.
  const auto name =
      writeImage(diskdupeFile(1, 4608, 3, {{1, 1}, {0, 200}, {2, 0xE5}, {7, 2}}, bootFor(0xFD, 9)));
  const ImageFormat& reader = diskdupeFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  Bytes dest(3 * kSector, 0);
  ASSERT_TRUE(readSectors(17, 3, dest));
  EXPECT_TRUE(allBytes(dest.data(), kSector, 0xF6));
  EXPECT_TRUE(allBytes(dest.data() + kSector, 2 * kSector, 0xE5));
  EXPECT_EQ(sourceOf(27), 2 * 4608u);
  EXPECT_EQ(sourceOf(28), 2 * 4608u + 512u);
}

TEST_F(DiskdupeReaderTest, TracksBeyondTheMapOrWithoutTrackSizeFail) {
  std::vector<DdiTrack> tracks(160, {0, 0});
  tracks[0] = {1, 1};
  const auto name = writeImage(diskdupeFile(4, 9216, 2, tracks, bootFor(0xF0, 18)));
  const ImageFormat& reader = diskdupeFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  Bytes dest(kSector, 0);
  EXPECT_TRUE(readSectors(160 * 18 - 1, 1, dest));
  EXPECT_FALSE(readSectors(160 * 18, 1, dest));
  // A boot sector without sectors per track maps nothing.
  BootFields noTracks = bootFor(0xF0, 18);
  noTracks.sectorsPerTrack = 0;
  ASSERT_TRUE(readGeometry(reader, writeImage(diskdupeFile(4, 9216, 2, tracks, noTracks), "B.DDI")));
  EXPECT_FALSE(readSectors(0, 1, dest));
}

TEST_F(DiskdupeReaderTest, NeverWritesBeyondTheBuffer) {
  const auto name = writeImage(diskdupeFile(4, 9216, 2, {{1, 1}, {0, 0}}, bootFor(0xF0, 18)));
  const ImageFormat& reader = diskdupeFormat();
  ASSERT_TRUE(readGeometry(reader, name));
  Bytes memory(3 * kSector, 0x55);
  EXPECT_FALSE(readSectors(17, 3, std::span(memory).first(2 * kSector)));
  EXPECT_TRUE(allBytes(memory.data() + 2 * kSector, kSector, 0x55));
}

}  // namespace
}  // namespace flopex
