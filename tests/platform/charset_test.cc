/*
 * Checks the conversions between DOS code pages and the host's charset, mostly with tables: each
 * row holds an input and the exact bytes it must give, and a loop runs the code under test on it.
 * Results pass through a hex helper before they are compared, so a mismatch prints as byte values
 * even where the bytes are no valid text. One test has no table: it sends each high CP437 byte
 * along two routes to UTF-8 and requires that they agree. The tests share no state, so they can
 * run in any order.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flopex {
namespace {

// Empty input gives an empty string, and the separator goes before each byte but the first, so no
// blank trails. The bytes E1 30 come out as "E1 30".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, E1h is negative and its shifted value would index before kDigits. As
    // unsigned it splits into 14 and 1, which pick 'E' and '1'.
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// In C++20 a u8 literal is made of char8_t and can't initialise a std::string, so its code units
// are copied one by one. The bytes stay UTF-8 whatever charset the compiler uses for plain
// literals.
std::string bytesOf(std::u8string_view text) { return std::string(text.begin(), text.end()); }

TEST(HostCharsetFromName, RecognisesUtf8AndChineseCharsetsOnly) {
  struct Case {
    std::string_view name;
    HostCharset expected;
  };
  // Case, '-' and '_' don't count, and a suffix from '@' on is ignored. The rest must match as a
  // whole: "utf" is too short and "utf88" too long, so both fall to Raw, as do the empty name and
  // charsets outside the UTF-8 and Chinese ones.
  const Case cases[] = {
      {"UTF-8", HostCharset::Utf8},
      {"utf8", HostCharset::Utf8},
      {"Utf_8", HostCharset::Utf8},
      {"UTF-8@euro", HostCharset::Utf8},
      {"GB18030", HostCharset::Gb18030},
      {"gb-18030", HostCharset::Gb18030},
      {"gbk", HostCharset::Gbk},
      {"GB2312", HostCharset::Gbk},
      {"gb-2312", HostCharset::Gbk},
      {"eucCN", HostCharset::Gbk},
      {"EUC-CN", HostCharset::Gbk},
      {"ANSI_X3.4-1968", HostCharset::Raw},
      {"C", HostCharset::Raw},
      {"POSIX", HostCharset::Raw},
      {"", HostCharset::Raw},
      {"ISO-8859-1", HostCharset::Raw},
      {"UTF-16", HostCharset::Raw},
      {"utf", HostCharset::Raw},
      {"utf88", HostCharset::Raw},
      {"GB", HostCharset::Raw},
      {"EUC-JP", HostCharset::Raw},
  };
  for (const Case& c : cases) {
    // The quotes keep the empty name visible in a failure message.
    EXPECT_EQ(hostCharsetFromName(c.name), c.expected) << '"' << c.name << '"';
  }
}

TEST(DosToHost, ConvertsEachPageToEachHostCharset) {
  struct Case {
    std::string_view what;
    std::string_view dos;
    CodePage page;
    HostCharset host;
    std::string expected;
  };
  // A byte that can't be converted stays as it is, and only that byte is passed over. In AA B3 C9
  // the pair AA B3 has no character, so AA goes out alone and the scan resumes at B3, which with
  // C9 makes 成; skipping both bytes would lose it. The four-byte rows count through the characters
  // GBK lacks, starting at U+0080: sharp s, U+00DF, is 95 further on, less 7 that GBK has, which
  // is 88. That gives 81 30, then 81h + 8 = 89h and 30h + 8 = 38h.
  const Case cases[] = {
      // CP437 to UTF-8
      {"ASCII and controls", "A:\\B.TXT\t\n", CodePage::Cp437, HostCharset::Utf8, "A:\\B.TXT\t\n"},
      {"sharp s", "\xE1", CodePage::Cp437, HostCharset::Utf8, "\xC3\x9F"},
      {"alpha", "\xE0", CodePage::Cp437, HostCharset::Utf8, "\xCE\xB1"},
      {"first high byte", "\x80", CodePage::Cp437, HostCharset::Utf8, bytesOf(u8"Ç")},
      {"last high byte", "\xFF", CodePage::Cp437, HostCharset::Utf8, "\xC2\xA0"},
      {"box drawing between ASCII", "A\xC4\xB3Z", CodePage::Cp437, HostCharset::Utf8,
       bytesOf(u8"A─│Z")},
      // GBK to UTF-8
      {"GB2312 text", "\xB3\xC9\xB9\xA6\xD5\xB9\xBF\xAA", CodePage::Gbk, HostCharset::Utf8,
       bytesOf(u8"成功展开")},
      {"mixed with ASCII", "A\xCE\xC4\xBC\xFE.TXT", CodePage::Gbk, HostCharset::Utf8,
       bytesOf(u8"A文件.TXT")},
      {"ideographic space", "\xA1\xA1", CodePage::Gbk, HostCharset::Utf8, bytesOf(u8"\u3000")},
      {"first GBK pair", "\x81\x40", CodePage::Gbk, HostCharset::Utf8, bytesOf(u8"丂")},
      {"ASCII-range trail byte", "\x81\x7E", CodePage::Gbk, HostCharset::Utf8,
       bytesOf(u8"\u4E8A")},
      {"last GB2312 pair", "\xF7\xFE", CodePage::Gbk, HostCharset::Utf8, bytesOf(u8"齄")},
      {"last lead byte", "\xFE\x4F", CodePage::Gbk, HostCharset::Utf8, bytesOf(u8"\uFA29")},
      {"trail 7Fh", "\x81\x7F", CodePage::Gbk, HostCharset::Utf8, "\x81\x7F"},
      {"lone lead byte at end", "AB\xB3", CodePage::Gbk, HostCharset::Utf8, "AB\xB3"},
      {"trail below 40h", "\x81 \xB3\xC9", CodePage::Gbk, HostCharset::Utf8,
       std::string("\x81 ").append(bytesOf(u8"成"))},
      {"unmapped pair: next byte starts a pair", "\xAA\xB3\xC9", CodePage::Gbk, HostCharset::Utf8,
       std::string("\xAA").append(bytesOf(u8"成"))},
      {"80h and FFh alone", "\x80\xFF", CodePage::Gbk, HostCharset::Utf8, "\x80\xFF"},
      {"lead byte before 80h", "\xB3\x80", CodePage::Gbk, HostCharset::Utf8,
       bytesOf(u8"\u785B")},
      // Raw host
      {"raw CP437", "\xE1\xE0 A\xFF", CodePage::Cp437, HostCharset::Raw, "\xE1\xE0 A\xFF"},
      {"raw GBK", "\xB3\xC9\x81\x7F\x80", CodePage::Gbk, HostCharset::Raw, "\xB3\xC9\x81\x7F\x80"},
      // GBK host
      {"GBK kept", "\xB3\xC9\x81\x7F\x80\xB3", CodePage::Gbk, HostCharset::Gbk,
       "\xB3\xC9\x81\x7F\x80\xB3"},
      {"alpha in GBK", "\xE0", CodePage::Cp437, HostCharset::Gbk, "\xA6\xC1"},
      {"sharp s not in GBK", "\xE1", CodePage::Cp437, HostCharset::Gbk, "\xE1"},
      {"box drawing in GBK", "\xC4", CodePage::Cp437, HostCharset::Gbk, "\xA9\xA4"},
      {"degree sign in GBK", "\xF8", CodePage::Cp437, HostCharset::Gbk, "\xA1\xE3"},
      {"mixed", "A\xE0\xE1Z", CodePage::Cp437, HostCharset::Gbk, "A\xA6\xC1\xE1Z"},
      // GB18030 host: what GBK has as in GBK, the rest in four bytes
      {"sharp s in four bytes", "\xE1", CodePage::Cp437, HostCharset::Gb18030, "\x81\x30\x89\x38"},
      {"first high byte in four bytes", "\x80", CodePage::Cp437, HostCharset::Gb18030,
       "\x81\x30\x87\x35"},
      {"peseta, a run far on", "\x9E", CodePage::Cp437, HostCharset::Gb18030, "\x81\x36\xB2\x37"},
      {"light shade", "\xB0", CodePage::Cp437, HostCharset::Gb18030, "\x81\x37\x99\x34"},
      {"alpha as in GBK", "\xE0", CodePage::Cp437, HostCharset::Gb18030, "\xA6\xC1"},
      {"GBK kept in GB18030", "\xB3\xC9\x81\x7F", CodePage::Gbk, HostCharset::Gb18030,
       "\xB3\xC9\x81\x7F"},
      {"mixed in GB18030", "A\xE0\xE1Z", CodePage::Cp437, HostCharset::Gb18030,
       "A\xA6\xC1\x81\x30\x89\x38Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(dosToHost(c.dos, c.page, c.host)), hex(c.expected)) << c.what;
  }
}

// Each CP437 character that goes out in GBK must be the one the same byte
// shows as in UTF-8; one that does not must stay its own byte.
TEST(DosToHost, Cp437InGbkMeansTheSameCharacterAsInUtf8) {
  // The counter is an int because an 8-bit one would wrap from FFh to 0 and the loop would not
  // end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = dosToHost(byte, CodePage::Cp437, HostCharset::Utf8);
    // A character from 80h up takes at least two bytes in UTF-8, so a single unchanged byte means
    // the table has no entry. The test stops there, since the comparison below would have nothing
    // to compare with.
    ASSERT_NE(utf8, byte) << "CP437 byte " << hex(byte) << " has no character";
    const std::string gbk = dosToHost(byte, CodePage::Cp437, HostCharset::Gbk);
    // The length tells the two outcomes apart: one byte is the fallback, two are a GBK pair. E1h
    // stays E1, while E0h becomes A6 C1, which read back as GBK gives CE B1, the same as the
    // direct route.
    if (gbk.size() == 1) {
      EXPECT_EQ(gbk, byte);
    } else {
      ASSERT_EQ(gbk.size(), 2u) << hex(byte);
      EXPECT_EQ(hex(dosToHost(gbk, CodePage::Gbk, HostCharset::Utf8)), hex(utf8))
          << "CP437 byte " << hex(byte) << " as GBK " << hex(gbk);
    }
  }
}

// What GBK's table lacks in GB18030: the two-byte supplement (found by a
// search, so its first and last entries too), else four bytes; nothing for
// what GBK has or what is no character.
TEST(AppendGb18030BeyondGbk, TwoBytesWhereGb18030HasThemElseFour) {
  struct Case {
    char32_t codePoint;
    std::optional<std::string> expected;
  };
  // Above FFFFh the four bytes are a plain count from U+10000 at 90 30 81 30, with steps of 12600,
  // 1260, 10 and 1. For 10FFFFh the count is 1048575 = 83 * 12600 + 2 * 1260 + 25 * 10 + 5, hence
  // E3 32 9A 35.
  const Case cases[] = {
      {0x01F9, "\xA8\xBF"},  // the supplement's first
      {0x20AC, "\xA2\xE3"},  // euro sign
      {0xE5E5, "\xA3\xA0"},  // private use
      {0xE864, "\xFE\xA0"},  // the supplement's last
      {0x0150, "\x81\x30\x93\x31"},
      {0xFFFF, "\x84\x31\xA4\x39"},
      {0x10FFFF, "\xE3\x32\x9A\x35"},
      {U'A', std::nullopt},
      {0x4E2D, std::nullopt},  // GBK has it
      {0xD800, std::nullopt},
      {0x110000, std::nullopt},
  };
  for (const Case& c : cases) {
    // The string starts with "x" to show that the function appends rather than replaces, and that
    // it leaves the string alone when it returns false.
    std::string out = "x";
    const bool appended = appendGb18030BeyondGbk(out, c.codePoint);
    // The cast is needed because C++20 deletes the stream operator that would write a char32_t to
    // a char stream.
    EXPECT_EQ(appended, c.expected.has_value()) << std::hex << static_cast<unsigned>(c.codePoint);
    // Without an expected value the comparison is with "x" alone.
    EXPECT_EQ(hex(out), hex(std::string("x").append(c.expected.value_or("")))) << std::hex << static_cast<unsigned>(c.codePoint);
  }
}

TEST(AppendUtf8, EncodesEachLengthAndReplacesNonCharacters) {
  struct Case {
    char32_t codePoint;
    std::string expected;
  };
  // The rows sit on both sides of each change of length: 7Fh and 80h, 7FFh and 800h, FFFFh and
  // 10000h. Surrogates and values above 10FFFFh give EF BF BD, which is U+FFFD, but FFFFh is
  // encoded like its neighbours. The NUL row builds its string by count, because the literal "\0"
  // would convert to an empty string.
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // As above, the leading "x" proves that earlier text survives.
    std::string out = "x";
    appendUtf8(out, c.codePoint);
    EXPECT_EQ(hex(out), hex("x" + c.expected)) << std::hex << static_cast<uint32_t>(c.codePoint);
  }
}

}  // namespace
}  // namespace flopex
