/*
 * Decides whether a 160K, 180K or 320K image should be read with a built-in layout instead of the
 * geometry the caller passes in. hasFixedLayoutSize compares byte counts alone; takeDosFixedLayout
 * picks a table row by the first FAT byte, turns it into a full geometry and scores the root
 * directory under both geometries. The caller's geometry is overwritten only when the fixed one
 * scores strictly higher, so a tie leaves it alone. No state is kept between calls.
 */
#include "formats/dos_fixed_layouts.h"

#include <algorithm>
#include <string_view>

#include "core/directory_entry.h"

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

// The 64-bit first factor makes the whole product 64-bit; the 320K row gives 40 * 2 * 8 * 512 =
// 327680.
int64_t imageBytesOf(const FixedLayout& layout) {
  return int64_t{kCylinders} * layout.headCount * layout.sectorsPerTrack * kSectorBytes;
}

DiskGeometry geometryOf(const FixedLayout& layout) {
  DiskGeometry g;
  g.bytesPerSector = kSectorBytes;
  g.sectorsPerCluster = layout.sectorsPerCluster;
  g.reservedSectors = 1;
  g.fatCount = 2;
  g.rootEntries = layout.rootEntries;
  // The largest row gives 40 * 2 * 8 = 640 sectors, so the narrowing loses nothing; a new row must
  // stay below 65536.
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

// How many of the root's files have a FAT chain of just the clusters their
// size needs, and how many of its subdirectories begin with their "."
// entry, when the image is read with the geometry; -1 when it cannot be
// read with it at all.
int soundRootEntries(const DiskGeometry& g, ByteView image) {
  // clusterBytes is a divisor further down, and an empty FAT would make lastCluster wrap below
  // zero.
  if (g.bytesPerSector == 0 || g.sectorsPerCluster == 0 || g.sectorsPerFat == 0) return -1;
  const size_t sector = g.bytesPerSector;
  const size_t fatStart = size_t{g.reservedSectors} * sector;
  const size_t fatBytes = size_t{g.sectorsPerFat} * sector;
  const size_t rootStart = (size_t{g.reservedSectors} + size_t{g.fatCount} * g.sectorsPerFat) * sector;
  const size_t rootBytes = size_t{g.rootSectors()} * sector;
  const size_t dataStart = rootStart + rootBytes;
  const size_t clusterBytes = size_t{g.sectorsPerCluster} * sector;
  if (!image.has(fatStart, fatBytes) || !image.has(rootStart, rootBytes)) return -1;
  const ByteView fat = image.sub(fatStart, fatBytes);
  // Two 12-bit entries share three bytes: a 512-byte FAT holds 341 whole entries, 0 to 340, so 340
  // is the last cluster that can be followed.
  const size_t lastCluster = fatBytes * 2 / 3 - 1;
  auto successor = [&](size_t cluster) -> size_t {
    // Entry n starts at byte n * 1.5, rounded down. Cluster 5 starts at byte 7 and, being odd,
    // sits in the upper 12 bits of the word; an even one sits in the lower 12.
    const size_t at = cluster + cluster / 2;
    // 0 is neither a usable cluster nor an end mark, so a chain that leaves the FAT does not count
    // as sound.
    if (!fat.has(at, 2)) return 0;
    const uint16_t word = fat.u16(at);
    return (cluster & 1) ? word >> 4 : word & 0x0FFF;
  };
  constexpr std::string_view kDotName = ".          ";
  int sound = 0;
  const ByteView root = image.sub(rootStart, rootBytes);
  for (size_t i = 0; i < g.rootEntries && root.has(i * kDirectoryEntryBytes, kDirectoryEntryBytes); ++i) {
    const DirectoryEntry entry = DirectoryEntry::at(root, i);
    // A zero first byte ends the used entries, so nothing behind it is scored; E5h marks a deleted
    // entry, which is just passed over.
    if (entry.firstByte() == 0x00) break;
    if (entry.firstByte() == 0xE5 || entry.isLongNameFragment() || entry.isVolumeLabel()) continue;
    const size_t first = entry.firstCluster();
    if (first < 2 || first > lastCluster) continue;
    if (entry.isSubdirectory()) {
      // The data area begins with cluster 2, hence the subtraction; first is at least 2 here.
      const size_t at = dataStart + (first - 2) * clusterBytes;
      if (image.has(at, kDotName.size())) {
        const auto name = image.sub(at, kDotName.size()).span();
        if (std::equal(name.begin(), name.end(), kDotName.begin())) ++sound;
      }
      continue;
    }
    if (entry.size() == 0) continue;
    // Rounds up: with 1024-byte clusters a file of 1025 bytes needs 2.
    const size_t needed = (entry.size() + clusterBytes - 1) / clusterBytes;
    size_t length = 0;
    size_t cluster = first;
    // Allowing one step beyond needed exposes a chain that is too long, and it also ends one that
    // loops.
    while (cluster >= 2 && cluster <= lastCluster && length <= needed) {
      ++length;
      cluster = successor(cluster);
    }
    if (length == needed && cluster >= 0xFF8) ++sound;
  }
  return sound;
}

}  // namespace

bool hasFixedLayoutSize(int64_t imageBytes) {
  for (const FixedLayout& layout : kFixedLayouts) {
    if (imageBytesOf(layout) == imageBytes) return true;
  }
  return false;
}

bool takeDosFixedLayout(DiskGeometry& geometry, ByteView image) {
  // The FAT follows the one reserved sector of the fixed layouts.
  if (!image.has(kSectorBytes, 1)) return false;
  const uint8_t fatFirstByte = image.u8(kSectorBytes);
  for (const FixedLayout& layout : kFixedLayouts) {
    if (layout.media != fatFirstByte) continue;
    const DiskGeometry fixed = geometryOf(layout);
    // Each media byte stands in one row only, so a mismatch from here on is final and no other row
    // is tried.
    if (static_cast<int64_t>(image.size()) != imageBytesOf(layout)) return false;
    if (sameParameterBlock(geometry, fixed)) return false;
    // The -1 for a geometry that is not FAT12 lets the fixed layout win even with a score of 0; if
    // that cannot be read either, -1 against -1 changes nothing.
    const int asGiven = isFat12Volume(geometry) ? soundRootEntries(geometry, image) : -1;
    if (soundRootEntries(fixed, image) <= asGiven) return false;
    geometry = fixed;
    return true;
  }
  return false;
}

}  // namespace flopex
