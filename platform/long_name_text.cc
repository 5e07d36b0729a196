#include "platform/long_name_text.h"

#include <array>
#include <cstdint>
#include <memory>

#include "platform/charset_tables.h"
#include "platform/control_glyphs.h"
#include "platform/dos_names.h"

namespace flopex {

namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// The code point starting at `at`, which moves past it; kNoCharacter for an
// unpaired surrogate.
char32_t nextCodePoint(std::u16string_view text, size_t& at) {
  const char16_t unit = text[at++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit > 0xDBFF || at >= text.size()) return kNoCharacter;
  const char16_t low = text[at];
  if (low < 0xDC00 || low > 0xDFFF) return kNoCharacter;
  ++at;
  return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
}

// GBK pair (lead byte high, trail byte low) of every BMP character GBK has,
// 0 where it has none; made from the decoding table on first use, the first
// pair of a character kept where GBK has two.
using UnicodeToGbk = std::array<uint16_t, 0x10000>;

std::unique_ptr<const UnicodeToGbk> buildUnicodeToGbk() {
  auto table = std::make_unique<UnicodeToGbk>();
  table->fill(0);
  for (size_t index = 0; index < detail::kGbkToUnicode.size(); ++index) {
    const uint16_t cp = detail::kGbkToUnicode[index];
    if (cp == 0 || (*table)[cp] != 0) continue;
    const size_t lead = detail::kGbkLeadMin + index / detail::kGbkTrailCount;
    const size_t trail = detail::kGbkTrailMin + index % detail::kGbkTrailCount;
    (*table)[cp] = static_cast<uint16_t>(lead << 8 | trail);
  }
  return table;
}

// The GBK bytes of one character, or nothing.
std::optional<std::string> gbkBytes(char32_t cp) {
  if (cp < 0x80) return std::string(1, static_cast<char>(cp));
  if (cp > 0xFFFF) return std::nullopt;
  static const std::unique_ptr<const UnicodeToGbk> table = buildUnicodeToGbk();
  const uint16_t pair = (*table)[cp];
  if (pair == 0) return std::nullopt;
  return std::string{static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
}

// The bytes of one character in a Chinese charset: GBK's where GBK has it,
// else in GB18030 its two- or four-byte code; or nothing.
std::optional<std::string> chineseBytes(char32_t cp, HostCharset host) {
  auto bytes = gbkBytes(cp);
  if (bytes || host != HostCharset::Gb18030) return bytes;
  std::string beyond;
  if (!appendGb18030BeyondGbk(beyond, cp)) return std::nullopt;
  return beyond;
}

bool isChinese(HostCharset host) { return host == HostCharset::Gbk || host == HostCharset::Gb18030; }

bool isControl(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

}  // namespace

std::optional<std::string> longNameToHost(std::u16string_view name, HostCharset host) {
  std::string out;
  out.reserve(name.size() * 3);
  for (size_t at = 0; at < name.size();) {
    const char32_t cp = nextCodePoint(name, at);
    if (cp == kNoCharacter) return std::nullopt;
    if (isChinese(host)) {
      const auto bytes = chineseBytes(cp, host);
      if (!bytes) return std::nullopt;
      out += *bytes;
    } else {
      appendUtf8(out, cp);
    }
  }
  return out;
}

std::string longNameToConsole(std::u16string_view name, HostCharset host) {
  std::string out;
  out.reserve(name.size() * 3);
  for (size_t at = 0; at < name.size();) {
    char32_t cp = nextCodePoint(name, at);
    if (isC1Control(cp)) cp = kNoCharacter;  // shown as "?" in every charset
    if (host == HostCharset::Utf8) {
      if (isControl(cp)) cp = controlByteGlyph(static_cast<uint8_t>(cp));
      appendUtf8(out, cp == kNoCharacter ? U'?' : cp);
      continue;
    }
    if (cp == kNoCharacter || isControl(cp)) {
      out.push_back('?');
    } else if (isChinese(host)) {
      out += chineseBytes(cp, host).value_or("?");
    } else {
      appendUtf8(out, cp);
    }
  }
  return out;
}

std::string entryHostName(const TargetName& name, CodePage page, HostCharset host) {
  if (name.isHostText()) return name.text();
  return dosToHost(trimmedDosName(name.text()), page, host);
}

}  // namespace flopex
