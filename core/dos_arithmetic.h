#pragma once
// The diskette's sizes and sector numbers are 16-bit, and file positions
// 32-bit signed: a sum or product that does not fit wraps, as the DOS
// program's own arithmetic does, rather than growing. These helpers name
// that wrap wherever it is meant.

#include <cstdint>

namespace flopex {

// The low 16 bits of a sector number, size or count.
constexpr uint16_t wrap16(int64_t value) { return static_cast<uint16_t>(value); }

// A 32-bit file position from a wider sum; one that comes out negative
// fails to seek.
constexpr int32_t wrapPosition(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// A file position plus an offset, wrapping at 32 bits.
constexpr int32_t addPosition(int32_t base, uint32_t offset) {
  return wrapPosition(int64_t{static_cast<uint32_t>(base)} + offset);
}

}  // namespace flopex
