#include "platform/charset.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/charset_tables.h"

namespace flopex {

namespace {

// GB18030 gives the supplementary planes four-byte sequences of their own,
// in code point order from linear index 189000 (90h 30h 81h 30h).
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr unsigned kSupplementaryIndex = 189000;

constexpr unsigned kFirstHighByte = 0x80;

// ASCII only: the result must not depend on the process's locale.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The code point of a GBK pair, or 0 where the page has none.
char32_t gbkPairToUnicode(unsigned char lead, unsigned char trail) {
  if (lead < detail::kGbkLeadMin || lead > detail::kGbkLeadMax) return 0;
  if (trail < detail::kGbkTrailMin || trail > detail::kGbkTrailMax) return 0;
  const std::size_t index =
      (lead - detail::kGbkLeadMin) * detail::kGbkTrailCount + (trail - detail::kGbkTrailMin);
  return index < detail::kGbkToUnicode.size() ? detail::kGbkToUnicode[index] : 0;
}

// The code point of a CP437 byte of 80h or above.
char32_t cp437HighToUnicode(unsigned char byte) {
  const std::size_t index = byte - kFirstHighByte;
  return index < detail::kCp437High.size() ? detail::kCp437High[index] : 0;
}

// The GBK pair (lead byte high, trail byte low) of each CP437 high byte's
// character, 0 where GBK lacks it. Only these 128 characters are ever
// encoded in GBK, so they are looked up once, in one pass over the table.
using Cp437ToGbk = std::array<uint16_t, detail::kCp437HighSize>;

Cp437ToGbk buildCp437ToGbk() {
  Cp437ToGbk result{};
  char32_t highest = 0;
  for (const uint16_t cp : detail::kCp437High) highest = cp > highest ? cp : highest;
  for (std::size_t index = 0; index < detail::kGbkToUnicode.size(); ++index) {
    const uint16_t cp = detail::kGbkToUnicode[index];
    // Most of GBK is CJK, far above anything CP437 holds.
    if (cp == 0 || cp > highest) continue;
    for (std::size_t high = 0; high < detail::kCp437High.size(); ++high) {
      if (detail::kCp437High[high] != cp || result[high] != 0) continue;
      const std::size_t lead = detail::kGbkLeadMin + index / detail::kGbkTrailCount;
      const std::size_t trail = detail::kGbkTrailMin + index % detail::kGbkTrailCount;
      result[high] = static_cast<uint16_t>(lead << 8 | trail);
    }
  }
  return result;
}

uint16_t cp437HighToGbk(unsigned char byte) {
  static const Cp437ToGbk table = buildCp437ToGbk();
  const std::size_t index = byte - kFirstHighByte;
  return index < table.size() ? table[index] : 0;
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const char32_t cp = byte < kFirstHighByte ? 0 : cp437HighToUnicode(byte);
    if (cp == 0) {
      out.push_back(c);
    } else {
      appendUtf8(out, cp);
    }
  }
  return out;
}

std::string gbkToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2 + 1);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < kFirstHighByte) {
      out.push_back(bytes[i]);
      ++i;
      continue;
    }
    if (i + 1 < bytes.size()) {
      const char32_t cp = gbkPairToUnicode(byte, static_cast<unsigned char>(bytes[i + 1]));
      if (cp != 0) {
        appendUtf8(out, cp);
        i += 2;
        continue;
      }
    }
    // 80h, FFh, or a lead byte without a trail byte that completes it: the
    // byte after it may begin a character of its own, so only this one is
    // passed on raw.
    out.push_back(bytes[i]);
    ++i;
  }
  return out;
}

// CP437 bytes in GBK, or with gb18030 in GB18030: a character GBK lacks is
// then written as its GB18030 code instead of its raw byte.
std::string cp437ToChinese(std::string_view bytes, bool gb18030) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const uint16_t pair = byte < kFirstHighByte ? 0 : cp437HighToGbk(byte);
    if (pair != 0) {
      out.push_back(static_cast<char>(pair >> 8));
      out.push_back(static_cast<char>(pair & 0xFF));
    } else if (gb18030 && byte >= kFirstHighByte) {
      appendGb18030BeyondGbk(out, cp437HighToUnicode(byte));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string charsetNameKey(std::string_view name) {
  // A locale name's modifier ("@euro") says nothing about the charset.
  const std::size_t at = name.find('@');
  if (at != std::string_view::npos) name = name.substr(0, at);
  std::string key;
  key.reserve(name.size());
  for (const char c : name) {
    if (c != '-' && c != '_') key.push_back(lowerAscii(c));
  }
  return key;
}

HostCharset hostCharsetFromName(std::string_view name) {
  const std::string key = charsetNameKey(name);
  if (key == "utf8") return HostCharset::Utf8;
  // GB2312 is GBK's subset and GB18030 its superset: all of them take GBK
  // bytes as they are; only GB18030 has a sequence for every character.
  if (key == "gb18030") return HostCharset::Gb18030;
  static constexpr std::string_view kGbkNames[] = {"gbk", "cp936", "gb2312", "euccn"};
  for (const std::string_view gbkName : kGbkNames) {
    if (key == gbkName) return HostCharset::Gbk;
  }
  return HostCharset::Raw;
}

std::string dosToHost(std::string_view dosBytes, CodePage page, HostCharset host) {
  switch (host) {
    case HostCharset::Raw:
      break;
    case HostCharset::Utf8:
      return page == CodePage::Gbk ? gbkToUtf8(dosBytes) : cp437ToUtf8(dosBytes);
    case HostCharset::Gbk:
    case HostCharset::Gb18030:
      if (page == CodePage::Cp437) return cp437ToChinese(dosBytes, host == HostCharset::Gb18030);
      break;
  }
  return std::string(dosBytes);
}

bool appendGb18030BeyondGbk(std::string& out, char32_t codePoint) {
  const auto& pairs = detail::kGb18030BeyondGbk;
  const auto pair = std::lower_bound(pairs.begin(), pairs.end(), codePoint,
                                     [](const detail::Gb18030Pair& p, char32_t cp) { return p.codePoint < cp; });
  if (pair != pairs.end() && pair->codePoint == codePoint) {
    out.push_back(static_cast<char>(pair->bytes >> 8));
    out.push_back(static_cast<char>(pair->bytes & 0xFF));
    return true;
  }
  return appendGb18030FourBytes(out, codePoint);
}

bool appendGb18030FourBytes(std::string& out, char32_t codePoint) {
  unsigned index = 0;
  if (codePoint >= kFirstSupplementary && codePoint <= kLastCodePoint) {
    index = kSupplementaryIndex + static_cast<unsigned>(codePoint - kFirstSupplementary);
  } else {
    // The linear index counted on from the start of the character's run; a
    // run's indices end where the next run's begin, the last run's at FFFFh.
    const auto& ranges = detail::kGb18030BmpRanges;
    const auto next = std::upper_bound(ranges.begin(), ranges.end(), codePoint,
                                       [](char32_t cp, const detail::Gb18030Range& r) { return cp < r.first; });
    if (next == ranges.begin() || codePoint > 0xFFFF) return false;
    const auto run = std::prev(next);
    const char32_t offset = codePoint - run->first;
    const char32_t runLength =
        next == ranges.end() ? 0x10000 - run->first : static_cast<char32_t>(next->index - run->index);
    if (offset >= runLength) return false;
    index = run->index + static_cast<unsigned>(offset);
  }
  const unsigned b4 = index % 10;
  index /= 10;
  const unsigned b3 = index % 126;
  index /= 126;
  const unsigned b2 = index % 10;
  const unsigned b1 = index / 10;
  out.push_back(static_cast<char>(0x81 + b1));
  out.push_back(static_cast<char>(0x30 + b2));
  out.push_back(static_cast<char>(0x81 + b3));
  out.push_back(static_cast<char>(0x30 + b4));
  return true;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  // Surrogates and values past U+10FFFF are no characters; they go out as
  // the replacement character rather than as bytes no decoder accepts.
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = 0xFFFD;
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | codePoint >> 18));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace flopex
