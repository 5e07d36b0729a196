#include "formats/dos_fixed_layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

namespace flopex {
namespace {

// A 160K diskette as DOS 1 formats it, with one file of three 512-byte
// clusters (2, 3, 4) and a subdirectory at cluster 5, under a parameter
// block that gives it sectorsPerCluster instead of 1.
std::vector<uint8_t> diskette160K(uint8_t sectorsPerCluster) {
  std::vector<uint8_t> image(163840, 0xF6);
  std::fill_n(image.begin(), 512 * 7, 0);
  const uint8_t block[] = {0x00, 0x02, sectorsPerCluster, 0x01, 0x00, 0x02, 0x40, 0x00, 0x40, 0x01,
                           0xFE, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00};
  std::copy(std::begin(block), std::end(block), image.begin() + 11);
  // FAT: FEh FFh FFh, then 2 -> 3 -> 4 -> end, 5 -> end.
  const uint8_t fat[] = {0xFE, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(fat), std::end(fat), image.begin() + 512);
  std::copy(std::begin(fat), std::end(fat), image.begin() + 1024);
  auto entry = [&](size_t index, const char* name, uint8_t attributes, uint8_t cluster, uint16_t size) {
    const size_t at = 3 * 512 + index * 32;
    std::copy_n(name, 11, image.begin() + static_cast<std::ptrdiff_t>(at));
    image[at + 11] = attributes;
    image[at + 26] = cluster;
    image[at + 28] = static_cast<uint8_t>(size);
    image[at + 29] = static_cast<uint8_t>(size >> 8);
  };
  entry(0, "FILE    TXT", 0x20, 2, 1500);
  entry(1, "SUB        ", 0x10, 0, 0);
  const size_t sub = 7 * 512 + 3 * 512;  // cluster 5
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(sub), 512, 0);
  std::copy_n(".          ", 11, image.begin() + static_cast<std::ptrdiff_t>(sub));
  image[3 * 512 + 32 + 26] = 5;
  return image;
}

DiskGeometry geometryOf(const std::vector<uint8_t>& image) {
  DiskGeometry g;
  g.setFromBootSector(ByteView(std::span(image).first(512)));
  return g;
}

TEST(DosFixedLayoutTest, TakenWhereTheTreeReadsBetterWithIt) {
  struct Case {
    const char* name;
    uint8_t sectorsPerCluster;  // in the boot sector
    size_t extraBytes;
    uint8_t fatFirstByte;
    bool taken;
  };
  const Case cases[] = {
      {"2 sectors per cluster", 2, 0, 0xFE, true},
      {"no parameter block", 0, 0, 0xFE, true},
      {"a boot sector that agrees", 1, 0, 0xFE, false},
      {"one byte more", 2, 1, 0xFE, false},
      {"the FAT of a 360K diskette", 2, 0, 0xFD, false},
      {"the FAT of a 180K diskette", 2, 0, 0xFC, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = diskette160K(c.sectorsPerCluster);
    image.resize(image.size() + c.extraBytes, 0xF6);
    image[512] = c.fatFirstByte;
    DiskGeometry g = geometryOf(image);
    const DiskGeometry before = g;
    EXPECT_EQ(takeDosFixedLayout(g, ByteView(image)), c.taken) << c.name;
    EXPECT_EQ(g.sectorsPerCluster, c.taken ? 1 : before.sectorsPerCluster) << c.name;
  }
}

// A diskette formatted with 2 sectors per cluster and saying so, as the
// FreeDOS 160K diskettes are: its files and directories read soundly as the
// boot sector says, so the boot sector holds.
TEST(DosFixedLayoutTest, ABootSectorThatReadsSoundlyHolds) {
  std::vector<uint8_t> image = diskette160K(2);
  // The file's 1500 bytes in two clusters of 1024 (2 -> 3 -> end), the
  // subdirectory at cluster 4, which the fixed layout would look for at
  // sector 9.
  const uint8_t fat[] = {0xFE, 0xFF, 0xFF, 0x03, 0xF0, 0xFF, 0xFF, 0x0F, 0x00};
  std::copy(std::begin(fat), std::end(fat), image.begin() + 512);
  image[3 * 512 + 32 + 26] = 4;
  std::fill_n(image.begin() + 7 * 512, 6 * 512, 0);
  std::copy_n(".          ", 11, image.begin() + 7 * 512 + 2 * 1024);
  DiskGeometry g = geometryOf(image);
  EXPECT_FALSE(takeDosFixedLayout(g, ByteView(image)));
  EXPECT_EQ(g.sectorsPerCluster, 2);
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
    // No parameter block at all, as on DOS 1 diskettes, and an empty root.
    std::vector<uint8_t> image(static_cast<size_t>(c.bytes), 0);
    image[512] = c.media;
    DiskGeometry g;
    ASSERT_TRUE(takeDosFixedLayout(g, ByteView(image))) << int{c.media};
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
