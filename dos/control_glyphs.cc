#include "dos/control_glyphs.h"

#include <array>

namespace flopex {

namespace {

constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h-07h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h-0Fh
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h-17h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h-1Fh
};
constexpr char32_t kDeleteGlyph = 0x2302;  // 7Fh, the house

}  // namespace

bool isControlByte(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

bool isC1Control(char32_t character) { return character >= 0x80 && character <= 0x9F; }

char32_t controlByteGlyph(uint8_t byte) { return byte == 0x7F ? kDeleteGlyph : kLowGlyphs.at(byte & 0x1F); }

std::string diskTextForConsole(std::string_view dosBytes, CodePage page, HostCharset host) {
  // A control byte is never part of a two-byte character (trail bytes are
  // 40h and above in every page), so each character converts on its own.
  const bool unchanged = host == HostCharset::Raw;
  std::string out;
  for (size_t at = 0; at < dosBytes.size();) {
    const DosCharacter c = dosCharacterAt(dosBytes, at, page);
    const std::string_view bytes = dosBytes.substr(at, c.length);
    const uint8_t byte = static_cast<uint8_t>(bytes.front());
    if (c.length == 1 && isControlByte(byte)) {
      if (host == HostCharset::Utf8) {
        appendUtf8(out, controlByteGlyph(byte));
      } else {
        out += '?';
      }
    } else if (c.codePoint == kNoCodePoint || isC1Control(c.codePoint)) {
      // A byte the page maps to nothing (a lead byte at the end of a field
      // among them) would garble what follows it on the screen.
      out += '?';
    } else if (unchanged) {
      // Bytes that go out as they are: 80h-9Fh, in a pair too, would be C1
      // controls on an 8-bit terminal (9Bh begins an escape sequence).
      for (const char b : bytes) out += isC1Control(static_cast<uint8_t>(b)) ? '?' : b;
    } else {
      out += dosToHost(bytes, page, host);
    }
    at += c.length;
  }
  return out;
}

}  // namespace flopex
