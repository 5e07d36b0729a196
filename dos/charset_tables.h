#pragma once
// The code-page tables behind dos/charset.cc, generated from Python's
// codecs by tools/gen_charset_tables.py into charset_tables.cc.

#include <array>
#include <cstddef>
#include <cstdint>

namespace flopex::detail {

// CP437 bytes 80h..FFh; bytes below 80h are ASCII.
inline constexpr std::size_t kCp437HighSize = 128;
extern const std::array<uint16_t, kCp437HighSize> kCp437High;

// GBK pairs: lead byte kGbkLeadMin..kGbkLeadMax, trail byte
// kGbkTrailMin..kGbkTrailMax, entry (lead - kGbkLeadMin) * kGbkTrailCount +
// (trail - kGbkTrailMin). 0 marks a pair the page does not map.
inline constexpr unsigned kGbkLeadMin = 0x81;
inline constexpr unsigned kGbkLeadMax = 0xFE;
inline constexpr unsigned kGbkTrailMin = 0x40;
inline constexpr unsigned kGbkTrailMax = 0xFE;
inline constexpr std::size_t kGbkLeadCount = kGbkLeadMax - kGbkLeadMin + 1;
inline constexpr std::size_t kGbkTrailCount = kGbkTrailMax - kGbkTrailMin + 1;
inline constexpr std::size_t kGbkTableSize = kGbkLeadCount * kGbkTrailCount;
extern const std::array<uint16_t, kGbkTableSize> kGbkToUnicode;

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

// The two-byte codes GB18030 gives BMP characters that kGbkToUnicode lacks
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
