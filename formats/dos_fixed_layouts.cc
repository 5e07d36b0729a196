#include "formats/dos_fixed_layouts.h"

namespace flopex {

namespace {

struct FixedLayout {
  uint8_t media;
  uint16_t headCount;
  uint16_t sectorsPerTrack;
  uint8_t sectorsPerCluster;
  uint16_t rootEntries;
  uint16_t sectorsPerFat;
};

// 40 cylinders of 512-byte sectors, one reserved sector and two FATs.
constexpr FixedLayout kFixedLayouts[] = {
    {0xFE, 1, 8, 1, 64, 1},    // 160K
    {0xFC, 1, 9, 1, 64, 2},    // 180K
    {0xFF, 2, 8, 2, 112, 1},   // 320K
};
constexpr uint16_t kCylinders = 40;
constexpr uint16_t kSectorBytes = 512;

DiskGeometry geometryOf(const FixedLayout& layout) {
  DiskGeometry g;
  g.bytesPerSector = kSectorBytes;
  g.sectorsPerCluster = layout.sectorsPerCluster;
  g.reservedSectors = 1;
  g.fatCount = 2;
  g.rootEntries = layout.rootEntries;
  g.totalSectors = static_cast<uint16_t>(kCylinders * layout.headCount * layout.sectorsPerTrack);
  g.mediaDescriptor = layout.media;
  g.sectorsPerFat = layout.sectorsPerFat;
  g.sectorsPerTrack = layout.sectorsPerTrack;
  g.headCount = layout.headCount;
  g.computeFirstDataSector();
  return g;
}

bool sameParameterBlock(const DiskGeometry& a, const DiskGeometry& b) {
  return a.bytesPerSector == b.bytesPerSector && a.sectorsPerCluster == b.sectorsPerCluster &&
         a.reservedSectors == b.reservedSectors && a.fatCount == b.fatCount &&
         a.rootEntries == b.rootEntries && a.totalSectors == b.totalSectors &&
         a.mediaDescriptor == b.mediaDescriptor && a.sectorsPerFat == b.sectorsPerFat &&
         a.sectorsPerTrack == b.sectorsPerTrack && a.headCount == b.headCount;
}

}  // namespace

bool takeDosFixedLayout(DiskGeometry& geometry, uint8_t fatFirstByte, int64_t imageBytes) {
  for (const FixedLayout& layout : kFixedLayouts) {
    if (layout.media != fatFirstByte) continue;
    const DiskGeometry fixed = geometryOf(layout);
    if (imageBytes != int64_t{fixed.totalSectors} * kSectorBytes) return false;
    if (sameParameterBlock(geometry, fixed)) return false;
    geometry = fixed;
    return true;
  }
  return false;
}

}  // namespace flopex
