#include "dos/long_name_text.h"

#include <cstdint>

#include "dos/control_glyphs.h"
#include "dos/dos_names.h"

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

// The bytes of one character in a Chinese charset: GBK's where GBK has it,
// else in GB18030 its two- or four-byte code; or nothing.
std::optional<std::string> chineseBytes(char32_t cp, HostCharset host) {
  std::string bytes;
  if (!appendChineseCharacter(bytes, cp, host == HostCharset::Gb18030)) return std::nullopt;
  return bytes;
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
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      // Of a charset neither UTF-8 nor Chinese (the C locale among them)
      // only ASCII is known; the UTF-8 bytes of anything else could reach
      // an 8-bit terminal as C1 controls (U+06DB is DB 9Bh, and 9Bh begins
      // an escape sequence there).
      out.push_back('?');
    }
  }
  return out;
}

std::string entryHostName(const TargetName& name, HostCharset host) {
  if (name.isHostText()) return name.text();
  return dosToHost(trimmedDosName(name.text()), name.page(), host);
}

CodePage hostNamesPage(HostCharset host, CodePage dosNamesPage) {
  if (isChinese(host)) return CodePage::Gbk;
  return host == HostCharset::Raw ? dosNamesPage : CodePage::Cp437;
}

CodePage hostNamePage(const TargetName& name, HostCharset host) {
  return name.isHostText() && host == HostCharset::Raw ? CodePage::Cp437
                                                        : hostNamesPage(host, name.page());
}

std::string safeEntryHostName(const TargetName& name, HostCharset host) {
  std::string hostName = entryHostName(name, host);
  if (!isSafeComponent(hostName, hostNamePage(name, host))) hostName.clear();
  return hostName;
}

}  // namespace flopex
