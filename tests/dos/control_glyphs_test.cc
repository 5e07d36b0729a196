#include "dos/control_glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace flopex {
namespace {

std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

TEST(DiskTextForConsole, ControlBytesNeverGoOutRaw) {
  struct Case {
    std::string bytes;
    CodePage page;
    HostCharset host;
    std::string expected;
  };
  const Case cases[] = {
      {"A\x1b[2JB", CodePage::Cp437, HostCharset::Utf8, utf8(u8"A←[2JB")},
      {"\x01\x02\x03\x07\x0d\x1a\x1f\x7f", CodePage::Cp437, HostCharset::Utf8, utf8(u8"☺☻♥•♪→▼⌂")},
      {std::string("\x00N", 2), CodePage::Cp437, HostCharset::Utf8, " N"},
      {"\x1b]0;T\x07", CodePage::Cp437, HostCharset::Raw, "?]0;T?"},
      {"\x1b\x82", CodePage::Cp437, HostCharset::Utf8, utf8(u8"←é")},
      // A GBK character on either side of a control byte stays whole.
      {"\xd6\xd0\x1b\xce\xc4", CodePage::Gbk, HostCharset::Utf8, utf8(u8"中←文")},
      {"\xd6\xd0\x1b\xce\xc4", CodePage::Gbk, HostCharset::Gbk, "\xd6\xd0?\xce\xc4"},
      {"README  .TXT", CodePage::Cp437, HostCharset::Utf8, "README  .TXT"},
      // A lead byte that ends a field, or whose pair the page does not
      // map, and a byte the page leaves out have no character: "?".
      {"ABCDEFG\x95", CodePage::Cp932, HostCharset::Utf8, "ABCDEFG?"},
      {"ABCDEFG\x95", CodePage::Cp932, HostCharset::Raw, "ABCDEFG?"},
      {"\x95\x5C\x85\x5C", CodePage::Cp932, HostCharset::Utf8, utf8(u8"表?\\")},
      {"\x95\x5C", CodePage::Cp932, HostCharset::Raw, "?\x5C"},
      {"\xE0\x40", CodePage::Cp932, HostCharset::Raw, "\xE0\x40"},
      {"A\xDBZ", CodePage::Cp874, HostCharset::Utf8, "A?Z"},
      {"\xE5\xAB\xA5\xA1", CodePage::Cp866, HostCharset::Utf8, utf8(u8"хлеб")},
      {"\xE5\xAB\xA5\xA1", CodePage::Cp866, HostCharset::Gbk, "\xA7\xE7\xA7\xDD\xA7\xD6\xA7\xD2"},
      // Bytes that go out unchanged: 80h-9Fh would be C1 controls (9Bh a CSI)
      // on an 8-bit terminal; A0h and above are left as they are.
      {"\x9b""31m\x80\x9f\xa0\x7e", CodePage::Cp437, HostCharset::Raw, "?31m??\xa0\x7e"},
      {"\x81\x41\xd6\xd0", CodePage::Gbk, HostCharset::Raw, "?\x41\xd6\xd0"},
      // Converted, they are letters of their page: CP437's 9Bh is the cent sign.
      {"\x9b\x80", CodePage::Cp437, HostCharset::Utf8, utf8(u8"¢Ç")},
      {"\x81\x41", CodePage::Gbk, HostCharset::Gbk, "\x81\x41"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diskTextForConsole(c.bytes, c.page, c.host), c.expected) << c.bytes;
  }
}

TEST(DiskTextForConsole, EveryControlByteHasAPrintableGlyph) {
  for (int byte = 0; byte < 0x100; ++byte) {
    if (!isControlByte(static_cast<uint8_t>(byte))) continue;
    const char32_t glyph = controlByteGlyph(static_cast<uint8_t>(byte));
    EXPECT_TRUE(glyph == 0x20 || glyph >= 0xA0) << byte;
  }
  EXPECT_EQ(controlByteGlyph(0x1B), U'←');
}

}  // namespace
}  // namespace flopex
