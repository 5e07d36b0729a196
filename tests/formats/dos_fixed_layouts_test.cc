#include "formats/dos_fixed_layouts.h"

#include <gtest/gtest.h>

namespace flopex {
namespace {

// A 160K diskette's parameter block with 2 sectors per cluster.
DiskGeometry wrong160K() {
  DiskGeometry g;
  g.bytesPerSector = 512;
  g.sectorsPerCluster = 2;
  g.reservedSectors = 1;
  g.fatCount = 2;
  g.rootEntries = 64;
  g.totalSectors = 320;
  g.mediaDescriptor = 0xFE;
  g.sectorsPerFat = 1;
  g.sectorsPerTrack = 8;
  g.headCount = 1;
  g.computeFirstDataSector();
  return g;
}

TEST(DosFixedLayoutTest, TakenOnlyForTheMediaByteTheExactSizeAndADisagreement) {
  struct Case {
    const char* name;
    uint8_t fatFirstByte;
    int64_t imageBytes;
    uint8_t sectorsPerCluster;  // in the boot sector
    bool taken;
  };
  const Case cases[] = {
      {"160K, 2 sectors per cluster", 0xFE, 163840, 2, true},
      {"160K that agrees", 0xFE, 163840, 1, false},
      {"one byte more", 0xFE, 163841, 2, false},
      {"one sector less", 0xFE, 163840 - 512, 2, false},
      {"FAT of a 360K diskette", 0xFD, 163840, 2, false},
      {"FAT of a 180K diskette at 160K", 0xFC, 163840, 2, false},
  };
  for (const Case& c : cases) {
    DiskGeometry g = wrong160K();
    g.sectorsPerCluster = c.sectorsPerCluster;
    const DiskGeometry before = g;
    EXPECT_EQ(takeDosFixedLayout(g, c.fatFirstByte, c.imageBytes), c.taken) << c.name;
    EXPECT_EQ(g.sectorsPerCluster, c.taken ? 1 : before.sectorsPerCluster) << c.name;
  }
}

TEST(DosFixedLayoutTest, EachDisketteGetsItsWholeLayout) {
  struct Case {
    uint8_t media;
    int64_t bytes;
    uint16_t heads, sectorsPerTrack;
    uint8_t sectorsPerCluster;
    uint16_t rootEntries, sectorsPerFat, totalSectors, firstDataSector;
  };
  const Case cases[] = {
      {0xFE, 163840, 1, 8, 1, 64, 1, 320, 7},
      {0xFC, 184320, 1, 9, 1, 64, 2, 360, 9},
      {0xFF, 327680, 2, 8, 2, 112, 1, 640, 10},
  };
  for (const Case& c : cases) {
    DiskGeometry g;  // no parameter block at all, as on DOS 1 diskettes
    ASSERT_TRUE(takeDosFixedLayout(g, c.media, c.bytes)) << int{c.media};
    EXPECT_EQ(g.bytesPerSector, 512);
    EXPECT_EQ(g.reservedSectors, 1);
    EXPECT_EQ(g.fatCount, 2);
    EXPECT_EQ(g.mediaDescriptor, c.media);
    EXPECT_EQ(g.headCount, c.heads);
    EXPECT_EQ(g.sectorsPerTrack, c.sectorsPerTrack);
    EXPECT_EQ(g.sectorsPerCluster, c.sectorsPerCluster);
    EXPECT_EQ(g.rootEntries, c.rootEntries);
    EXPECT_EQ(g.sectorsPerFat, c.sectorsPerFat);
    EXPECT_EQ(g.totalSectors, c.totalSectors);
    EXPECT_EQ(g.firstDataSector, c.firstDataSector);
  }
}

}  // namespace
}  // namespace flopex
