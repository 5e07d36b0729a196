#pragma once
// The block code of COPYQM track data. Every block starts with a signed
// 16-bit count n: n > 0 is followed by n literal bytes, n < 0 by one byte
// that stands for -n copies of itself, and a count of 0 adds nothing. The
// blocks form one stream over all stored track sides, one side after
// another; a block may run across the boundary between two sides.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/byte_view.h"

namespace flopex {

// Where the blocks are read from: the image file for the reader, bytes in
// memory for tests and fuzzing.
class CopyqmBlockSource {
 public:
  virtual ~CopyqmBlockSource() = default;
  // Exactly bytes.size() bytes at the position; false when they are not all there.
  virtual bool readAt(uint64_t position, std::span<uint8_t> bytes) = 0;
};

// What a count says about its block.
struct CopyqmBlock {
  uint32_t storedBytes;   // bytes behind the count
  uint32_t decodedBytes;  // bytes the block adds to the stream
  bool repeated;          // one stored byte stands for all decoded ones
};

// -32768 is a run of 32768 copies.
CopyqmBlock describeCopyqmBlock(int16_t count);

// Where a track side begins: the block holding the side's first decoded
// byte, and how many decoded bytes of that block precede it.
struct CopyqmSideStart {
  uint32_t blockPosition = 0;
  uint32_t leadBytes = 0;
};

struct CopyqmStreamScan {
  uint32_t end = 0;         // position after the last block consulted
  size_t sidesReached = 0;  // sides 0 to sidesReached - 1 begin in the stream
};

// Reads the counts from streamStart on and records where each of the sides
// begins, until all sides.size() × sideBytes decoded bytes are covered or
// the stream ends at streamLimit (the end of the file) between two blocks.
// Literal bytes are skipped, not read. Fails on a block that the end of the
// file cuts off.
std::optional<CopyqmStreamScan> locateCopyqmSides(CopyqmBlockSource& source, uint32_t streamStart,
                                                  uint32_t streamLimit, uint32_t sideBytes,
                                                  std::span<CopyqmSideStart> sides);

// Decodes the side that begins at start into side, until side is full or
// the stream ends at streamEnd. Answers the number of bytes written (fewer
// than side.size() only where the stream ends first), or nothing when a read
// fails. Nothing is written beyond side.
std::optional<size_t> decodeCopyqmSide(CopyqmBlockSource& source, CopyqmSideStart start,
                                       uint32_t streamEnd, std::span<uint8_t> side);

// The same over blocks held in memory, from their first byte on, leaving
// out the first leadBytes decoded bytes.
std::optional<size_t> decodeCopyqmBlocks(ByteView blocks, uint32_t leadBytes,
                                         std::span<uint8_t> out);

}  // namespace flopex
