#include "core/fat_chain.h"

#include "core/dos_arithmetic.h"

#include <algorithm>

namespace flopex {

FatChain::FatChain(const DiskGeometry& geometry, const ImageTables& tables)
    : geometry_(geometry), tables_(tables) {
  // The last data cluster is the lowest of what the sector count, the FAT
  // copy and FAT12 itself allow.
  const size_t fatBytes = std::min<size_t>(tables.fatBytes, tables.fatCopy.size());
  uint32_t last = static_cast<uint32_t>(fatBytes * 2 / 3);
  last = last >= 1 ? last - 1 : 0;
  // A sector count that leaves no room behind the FATs and the root holds
  // no data cluster at all, rather than the FAT's whole range: otherwise a
  // file could be larger than the diskette the boot sector describes.
  uint32_t clusters = 0;
  if (geometry.totalSectors > geometry.firstDataSector && geometry.sectorsPerCluster != 0) {
    clusters = (geometry.totalSectors - geometry.firstDataSector) / geometry.sectorsPerCluster;
  }
  last = std::min(last, clusters + 1);
  lastCluster_ = static_cast<uint16_t>(std::min<uint32_t>(last, 0xFEF));
}

uint16_t FatChain::successor(uint16_t cluster) const {
  const size_t offset = static_cast<size_t>(cluster) + cluster / 2;
  const size_t fatBytes = std::min<size_t>(tables_.fatBytes, tables_.fatCopy.size());
  if (offset + 1 >= fatBytes) return kNoCluster;
  const uint16_t word = static_cast<uint16_t>(tables_.fatCopy[offset] | (tables_.fatCopy[offset + 1] << 8));
  return (cluster & 1) ? static_cast<uint16_t>(word >> 4) : static_cast<uint16_t>(word & 0x0FFF);
}

int32_t FatChain::position(uint16_t cluster) const {
  const uint32_t offset =
      static_cast<uint32_t>(tables_.clusterBytes) * static_cast<uint32_t>(cluster - 2);
  return addPosition(tables_.dataOffset, offset);
}

uint16_t FatChain::firstSector(uint16_t cluster) const {
  return wrap16(geometry_.sectorsPerCluster * (cluster - 2) + geometry_.firstDataSector);
}

uint32_t FatChain::dataBytes() const {
  return lastCluster_ >= 2 ? static_cast<uint32_t>(lastCluster_ - 1) * tables_.clusterBytes : 0;
}

}  // namespace flopex
