#pragma once
// The code-page tables behind dos/charset.cc, generated from Python's
// codecs by tools/gen_charset_tables.py into charset_tables.cc.

#include <array>
#include <cstddef>
#include <cstdint>

namespace flopex::detail {

// Bytes below 80h are ASCII in every page; tables start at 80h.
inline constexpr std::size_t kHighBytes = 128;

// The pairs of one lead byte: trail bytes trailFirst..trailLast, whose code
// points begin at pairs[offset]. trailFirst > trailLast: no pair begins
// with this byte.
struct DoubleByteLead {
  uint8_t trailFirst;
  uint8_t trailLast;
  uint16_t offset;
};

// One DOS code page. high: the code points of the single bytes 80h..FFh.
// leads (double-byte pages only, else null): per byte 80h..FFh the pairs it
// begins. 0 marks a byte or pair the page does not map.
struct CodePageTable {
  uint16_t number;
  const std::array<uint16_t, kHighBytes>* high;
  const std::array<DoubleByteLead, kHighBytes>* leads;
  const uint16_t* pairs;
  std::size_t pairCount;
};

inline constexpr std::size_t kCodePageCount = 18;
extern const std::array<CodePageTable, kCodePageCount> kCodePageTables;

// GB18030's four-byte sequences of the Basic Multilingual Plane, as runs in
// code point order: code point first + k of a run has linear index
// index + k, where the linear index of bytes b1 b2 b3 b4 is
// ((b1-81h)*10 + b2-30h)*126 + b3-81h)*10 + b4-30h. Code points between
// runs have one- or two-byte sequences (those of GBK) instead.
struct Gb18030Range {
  uint16_t first;
  uint16_t index;
};
inline constexpr std::size_t kGb18030BmpRangeCount = 206;
extern const std::array<Gb18030Range, kGb18030BmpRangeCount> kGb18030BmpRanges;

// The two-byte codes GB18030 gives BMP characters that GBK's table lacks
// (the euro sign, some CJK radicals, private-use characters), in code point
// order; bytes holds the lead byte high and the trail byte low. With GBK's
// pairs and the four-byte runs they cover the whole BMP but the surrogates.
struct Gb18030Pair {
  uint16_t codePoint;
  uint16_t bytes;
};
inline constexpr std::size_t kGb18030BeyondGbkCount = 2149;
extern const std::array<Gb18030Pair, kGb18030BeyondGbkCount> kGb18030BeyondGbk;

}  // namespace flopex::detail
