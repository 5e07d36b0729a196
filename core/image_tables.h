#pragma once
// The memory of the image being expanded or listed. It lives in one object
// that the caller owns for exactly one image, so everything in it is given
// back in one step when the image is done.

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
  // The cluster readCluster read last; at least clusterBytes long.
  std::vector<uint8_t> clusterBuffer;
};

}  // namespace flopex
