#include "core/plain_image_extent.h"

#include <algorithm>

namespace flopex {

namespace {

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

bool isDisketteSectorSize(uint32_t bytes) {
  return bytes >= 128 && bytes <= 4096 && isPowerOfTwo(bytes);
}

bool describesFatDiskette(const DiskGeometry& g) {
  return isDisketteSectorSize(g.bytesPerSector) && isPowerOfTwo(g.sectorsPerCluster) &&
         g.reservedSectors != 0 && g.fatCount != 0 && g.rootEntries != 0 && g.totalSectors != 0 &&
         g.sectorsPerFat != 0 && g.sectorsPerTrack != 0 && g.headCount != 0;
}

std::optional<uint32_t> plainImageSectors(const DiskGeometry& geometry, const StoredSectors& stored) {
  if (!isDisketteSectorSize(stored.sectorBytes)) return std::nullopt;
  // The container's own extent: what it holds, which a TeleDisk or
  // ImageDisk file states in its own geometry.
  if (!describesFatDiskette(geometry)) return stored.count;
  const uint32_t total = geometry.totalSectors;
  // What the container stores beyond the diskette is none of it.
  if (total <= stored.count) return total;
  // Sectors the container lacks are filler: only as many as its geometry
  // holds and the largest diskette has.
  const auto largest = static_cast<uint32_t>(kLargestDisketteBytes / stored.sectorBytes);
  return std::max(stored.count, std::min({total, stored.limit, largest}));
}

}  // namespace flopex
