#pragma once
// Cluster arithmetic of a FAT12 diskette: which numbers are data clusters,
// where a cluster lies, and its successor in the FAT copy.

#include <cstdint>

#include "core/disk_geometry.h"
#include "core/disk_image.h"
#include "core/image_tables.h"

namespace flopex {

inline constexpr uint16_t kNoCluster = 0xFFFF;

class FatChain {
 public:
  FatChain(const DiskGeometry& geometry, const ImageTables& tables);

  bool isDataCluster(uint16_t cluster) const { return cluster >= 2 && cluster <= lastCluster_; }
  static bool isEndOfChain(uint16_t value) { return value >= 0xFF8 && value <= 0xFFF; }
  // The FAT entry of a cluster; kNoCluster when it lies outside the FAT copy.
  uint16_t successor(uint16_t cluster) const;
  // Byte position in the image file (32-bit) and first imaged sector
  // (16-bit) of a cluster, as the readers are given them.
  int32_t position(uint16_t cluster) const;
  uint16_t firstSector(uint16_t cluster) const;
  // Both, with the cluster's bytes and sectors: where the image reads it.
  ClusterPlace place(uint16_t cluster) const {
    return {position(cluster), firstSector(cluster), tables_.clusterBytes,
            geometry_.sectorsPerCluster};
  }
  // Bytes that all data clusters of the diskette hold: no file is larger.
  uint32_t dataBytes() const;

 private:
  const DiskGeometry& geometry_;
  const ImageTables& tables_;
  uint16_t lastCluster_ = 0;
};

}  // namespace flopex
