#include "dos/charset.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dos/charset_tables.h"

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

constexpr std::array<CodePage, detail::kCodePageCount> kKnownPages = {
    CodePage::Cp437, CodePage::Cp737, CodePage::Cp850, CodePage::Cp852, CodePage::Cp855,
    CodePage::Cp857, CodePage::Cp860, CodePage::Cp861, CodePage::Cp862, CodePage::Cp863,
    CodePage::Cp865, CodePage::Cp866, CodePage::Cp869, CodePage::Cp874, CodePage::Cp932,
    CodePage::Gbk,   CodePage::Cp949, CodePage::Cp950,
};

// The generated table of a page; every CodePage has one.
const detail::CodePageTable& tableOf(CodePage page) {
  for (const detail::CodePageTable& table : detail::kCodePageTables) {
    if (table.number == static_cast<uint16_t>(page)) return table;
  }
  return detail::kCodePageTables.front();
}

// The code point of a pair, or 0 where the page has none.
char32_t pairToUnicode(const detail::CodePageTable& table, unsigned char lead, unsigned char trail) {
  if (table.leads == nullptr) return 0;
  const detail::DoubleByteLead& row = (*table.leads)[lead - kFirstHighByte];
  if (trail < row.trailFirst || trail > row.trailLast) return 0;
  const std::size_t index = row.offset + (trail - row.trailFirst);
  return index < table.pairCount ? table.pairs[index] : 0;
}

// The GBK pair (lead byte high, trail byte low) of every BMP character GBK
// has, 0 where it has none; the first pair of a character where GBK has
// two.
using UnicodeToGbk = std::array<uint16_t, 0x10000>;

std::unique_ptr<const UnicodeToGbk> buildUnicodeToGbk() {
  auto table = std::make_unique<UnicodeToGbk>();
  table->fill(0);
  const detail::CodePageTable& gbk = tableOf(CodePage::Gbk);
  for (unsigned lead = kFirstHighByte; lead <= 0xFF; ++lead) {
    const detail::DoubleByteLead& row = (*gbk.leads)[lead - kFirstHighByte];
    for (unsigned trail = row.trailFirst; trail <= row.trailLast; ++trail) {
      const uint16_t cp = gbk.pairs[row.offset + (trail - row.trailFirst)];
      if (cp != 0 && (*table)[cp] == 0) (*table)[cp] = static_cast<uint16_t>(lead << 8 | trail);
    }
  }
  return table;
}

uint16_t gbkPairOf(char32_t codePoint) {
  if (codePoint > 0xFFFF) return 0;
  static const std::unique_ptr<const UnicodeToGbk> table = buildUnicodeToGbk();
  return (*table)[codePoint];
}

std::string toUtf8(std::string_view bytes, CodePage page) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t at = 0; at < bytes.size();) {
    const DosCharacter c = dosCharacterAt(bytes, at, page);
    if (c.codePoint == kNoCodePoint) {
      out.append(bytes.substr(at, c.length));
    } else {
      appendUtf8(out, c.codePoint);
    }
    at += c.length;
  }
  return out;
}

// Bytes of any page but GBK in GBK, or with gb18030 in GB18030: a
// character GBK lacks is then written as its GB18030 code instead of its
// raw bytes.
std::string toChinese(std::string_view bytes, CodePage page, bool gb18030) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t at = 0; at < bytes.size();) {
    const DosCharacter c = dosCharacterAt(bytes, at, page);
    if (c.codePoint == kNoCodePoint || !appendChineseCharacter(out, c.codePoint, gb18030)) {
      out.append(bytes.substr(at, c.length));
    }
    at += c.length;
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

std::span<const CodePage> knownCodePages() { return kKnownPages; }

std::optional<CodePage> codePageNumbered(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  for (const CodePage page : kKnownPages) {
    if (static_cast<unsigned>(page) == number) return page;
  }
  return std::nullopt;
}

bool isDoubleByte(CodePage page) { return tableOf(page).leads != nullptr; }

DosCharacter dosCharacterAt(std::string_view bytes, std::size_t at, CodePage page) {
  const auto byte = static_cast<unsigned char>(bytes[at]);
  if (byte < kFirstHighByte) return {byte, 1};
  const detail::CodePageTable& table = tableOf(page);
  if (at + 1 < bytes.size()) {
    const char32_t pair = pairToUnicode(table, byte, static_cast<unsigned char>(bytes[at + 1]));
    if (pair != 0) return {pair, 2};
  }
  const char32_t single = (*table.high)[byte - kFirstHighByte];
  return {single != 0 ? single : kNoCodePoint, 1};
}

bool appendChineseCharacter(std::string& out, char32_t codePoint, bool gb18030) {
  if (codePoint < kFirstHighByte) {
    out.push_back(static_cast<char>(codePoint));
    return true;
  }
  const uint16_t pair = gbkPairOf(codePoint);
  if (pair != 0) {
    out.push_back(static_cast<char>(pair >> 8));
    out.push_back(static_cast<char>(pair & 0xFF));
    return true;
  }
  return gb18030 && appendGb18030BeyondGbk(out, codePoint);
}

std::string dosToHost(std::string_view dosBytes, CodePage page, HostCharset host) {
  switch (host) {
    case HostCharset::Raw:
      break;
    case HostCharset::Utf8:
      return toUtf8(dosBytes, page);
    case HostCharset::Gbk:
    case HostCharset::Gb18030:
      if (page != CodePage::Gbk) return toChinese(dosBytes, page, host == HostCharset::Gb18030);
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
