#include "formats/hdcopy_record.h"

#include <algorithm>
#include <cstring>

namespace flopex {

namespace {

// How many of the tokens come before the first marker: all of them when
// there is none. The search stays inside the tokens.
size_t literalsBeforeMarker(std::span<const uint8_t> tokens, uint8_t marker) {
  const void* found = std::memchr(tokens.data(), marker, tokens.size());
  if (found == nullptr) return tokens.size();
  return static_cast<size_t>(static_cast<const uint8_t*>(found) - tokens.data());
}

}  // namespace

std::optional<size_t> expandHdCopyRecord(ByteView record, std::span<uint8_t> side) {
  // A marker alone expands to nothing, which no copier writes for a side.
  if (record.size() < 2) return std::nullopt;
  const uint8_t marker = record.u8(0);
  size_t in = 1;
  size_t out = 0;
  while (in < record.size()) {
    // Literals come in runs between markers: each run is found with one
    // search and copied with one bounds check, not tested byte by byte.
    const size_t literals = literalsBeforeMarker(record.sub(in, record.size() - in).span(), marker);
    if (literals != 0) {
      // Literals beyond the side are refused, but those that fit are
      // written first, as a byte-by-byte copy would have.
      const size_t fitting = std::min(literals, side.size() - out);
      const auto run = record.sub(in, fitting).span();
      std::copy(run.begin(), run.end(), side.begin() + static_cast<std::ptrdiff_t>(out));
      if (fitting < literals) return std::nullopt;
      out += literals;
      in += literals;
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
