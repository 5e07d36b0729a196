#include "core/format_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace flopex {
namespace {

// A format that recognises nothing and opens nothing; the registry only
// needs one per row.
class NoFormat final : public ImageFormat {
 public:
  bool probe(ImageFile&) const override { return false; }
  std::unique_ptr<DiskImage> open(ImageFile&&, const OpenRequest&,
                                  const ImageLayout&) const override {
    return nullptr;
  }
};
const ImageFormat& noFormat() {
  static const NoFormat format;
  return format;
}

TEST(FormatRegistryTest, ProbeOrderAndRangeComeFromTheRows) {
  const FormatRow rows[] = {
      {3, "C file", "C", 1, noFormat},
      {1, "A file", "A", 0, noFormat},  // never probed
      {2, "B file", "", 2, noFormat},
  };
  FormatRegistry registry(rows);
  EXPECT_EQ(registry.lastCode(), 3);
  EXPECT_EQ(registry.probeOrder(), (std::vector<FormatCode>{3, 2}));
  EXPECT_EQ(registry.formatName(1), "A file");
  EXPECT_EQ(registry.helpName(2), "");
  EXPECT_TRUE(registry.isCode(3));
  EXPECT_FALSE(registry.isCode(0));
  EXPECT_FALSE(registry.isCode(4));
  EXPECT_EQ(registry.formatName(4), "");
  EXPECT_THROW(registry.format(4), std::out_of_range);
}

TEST(FormatRegistryTest, CodesMustRunFromOneWithoutAGap) {
  const FormatRow gap[] = {{1, "A", "", 1, noFormat}, {3, "C", "", 2, noFormat}};
  EXPECT_THROW(FormatRegistry{gap}, std::invalid_argument);
  const FormatRow twice[] = {{1, "A", "", 1, noFormat}, {1, "B", "", 2, noFormat}};
  EXPECT_THROW(FormatRegistry{twice}, std::invalid_argument);
}

// The report line's capacity, from the media byte and the sectors per track.
TEST(CapacityRuleTest, MediaByteAndSectorsPerTrackNameTheDiskette) {
  struct Case {
    uint8_t media;
    uint16_t sectorsPerTrack;
    const char* name;
  };
  const Case cases[] = {
      {0xFD, 9, "360K disk"},   {0xF9, 9, "720K disk"},   {0xF9, 15, "1.2M disk"},
      {0xF8, 18, "1.44M disk"}, {0xF0, 18, "1.44M disk"}, {0xF8, 36, "2.88M disk"},
      // DOS FORMAT writes a 2.88M diskette with media F0h.
      {0xF0, 36, "2.88M disk"}, {0xF0, 15, "not known disk type"},
      {0xFE, 8, "not known disk type"}, {0xFD, 36, "not known disk type"},
  };
  for (const Case& c : cases) {
    DiskGeometry geometry;
    geometry.mediaDescriptor = c.media;
    geometry.sectorsPerTrack = c.sectorsPerTrack;
    EXPECT_EQ(diskTypeName(bootSectorDiskType(geometry)), c.name)
        << std::hex << int{c.media} << " " << std::dec << c.sectorsPerTrack;
  }
}

// 4,084 clusters is the most a FAT12 volume has; FAT32 gives no 16-bit
// sectors per FAT.
TEST(CapacityRuleTest, OnlyFat12VolumesAreTaken) {
  struct Case {
    uint16_t totalSectors;
    uint32_t largeTotalSectors;
    uint16_t sectorsPerFat;
    bool fat12;
  };
  // 1 reserved sector, 2 FATs, 224 root entries (14 sectors), 1 sector a cluster.
  const Case cases[] = {
      {2880, 0, 9, true},
      {4084 + 33, 0, 9, true},
      {4085 + 33, 0, 9, false},
      {2880, 0, 0, false},
      {0, 4085 + 33, 9, false},
      {0, 4084 + 33, 9, true},
  };
  for (const Case& c : cases) {
    DiskGeometry g;
    g.bytesPerSector = 512;
    g.sectorsPerCluster = 1;
    g.reservedSectors = 1;
    g.fatCount = 2;
    g.rootEntries = 224;
    g.sectorsPerFat = c.sectorsPerFat;
    g.totalSectors = c.totalSectors;
    g.largeTotalSectors = c.largeTotalSectors;
    EXPECT_EQ(isFat12Volume(g), c.fat12) << c.totalSectors << " " << c.largeTotalSectors << " "
                                         << c.sectorsPerFat;
  }
}

}  // namespace
}  // namespace flopex
