#pragma once
// The memory of the image being expanded or listed. It lives in one object
// that the caller owns for exactly one image, so everything in it is given
// back in one step when the image is done.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos_types.h"

namespace flopex {

inline constexpr size_t kOutputBufferBytes = 61440;
inline constexpr size_t kReadWindowBytes = 61440;

// A stretch of a plain image read in one host call, from which the cluster
// reader serves every cluster that lies wholly inside it.
struct ReadWindow {
  std::vector<uint8_t> bytes;  // kReadWindowBytes long once the first window is read
  Handle file = kNoHandle;     // the open image the bytes were read through
  int64_t fileBytes = -1;      // its length when first read through; -1: unknown
  int64_t start = 0;           // file position of bytes[0]
  // Bytes read from start on: all of the window, fewer where the file ends
  // inside it, 0 where the read failed.
  size_t held = 0;
};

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
  // The cluster readCluster read last; at least clusterBytes long.
  std::vector<uint8_t> clusterBuffer;
  // Plain images only: the part of the image file read last.
  ReadWindow readWindow;
};

}  // namespace flopex
