#pragma once
// The FAT and root copies of one image, as its format loaded them; the
// image holds them, so they go with it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flopex {

inline constexpr size_t kOutputBufferBytes = 61440;

struct ImageTables {
  // The first FAT. The vector may be longer than fatBytes where a reader
  // delivers whole 512-byte sectors; FAT lookups stay inside fatBytes.
  std::vector<uint8_t> fatCopy;
  uint16_t fatBytes = 0;
  std::vector<uint8_t> rootCopy;
  uint16_t rootBytes = 0;
  // Bytes of a cluster, and the file position of cluster 2 in a plain image.
  uint16_t clusterBytes = 0;
  int32_t dataOffset = 0;
  // Room that one cluster read needs: at least clusterBytes.
  size_t clusterReadBytes = 0;
};

}  // namespace flopex
