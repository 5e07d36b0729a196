#include "formats/hdcopy_record.h"

#include <algorithm>

namespace flopex {

std::optional<size_t> expandHdCopyRecord(ByteView record, std::span<uint8_t> side) {
  // A marker alone expands to nothing, which no copier writes for a side.
  if (record.size() < 2) return std::nullopt;
  const uint8_t marker = record.u8(0);
  size_t in = 1;
  size_t out = 0;
  while (in < record.size()) {
    const uint8_t token = record.u8(in);
    if (token != marker) {
      if (out >= side.size()) return std::nullopt;
      side[out++] = token;
      ++in;
      continue;
    }
    // A run token cut off by the record's end would take its value and
    // count from beyond the record.
    if (!record.has(in, 3)) return std::nullopt;
    const uint8_t value = record.u8(in + 1);
    const size_t count = record.u8(in + 2);
    if (count > side.size() - out) return std::nullopt;
    std::fill_n(side.begin() + static_cast<std::ptrdiff_t>(out), count, value);
    out += count;
    in += 3;
  }
  return out;
}

}  // namespace flopex
