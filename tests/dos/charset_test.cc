/*
 * Checks how bytes of a DOS code page become characters and then text in the host's charset.
 * Tables of literal cases cover the name lookups, the whole conversion by dosToHost and the two
 * encoders that append one code point to a string. Two sweeps go further: one compares dosToHost's
 * GBK output for CP437 with its UTF-8 output, the other compares dosCharacterAt with Python's
 * codecs for each page that knownCodePages lists. Converted text is mostly compared through hex,
 * so a failure shows bytes rather than broken characters. Throughout the tables, a byte that
 * cannot be converted is expected to come out as itself.
 */
#include "dos/charset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"

namespace flopex {
namespace {

// Gives two digits for each byte with a space between bytes, so C3h 9Fh becomes "C3 9F" and an
// empty string stays empty. Python's bytes.fromhex skips such spaces, which lets the codec sweep
// write its codes in this form.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, E1h is -31 and shifting it right by 4 would give a negative index into
    // kDigits; as unsigned it gives 14 and 1, the digits E and 1.
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// In C++20 a u8 literal has elements of type char8_t and does not convert to std::string, so its
// UTF-8 code units are copied one by one: u8"Ç" gives C3 87.
std::string bytesOf(std::u8string_view text) { return std::string(text.begin(), text.end()); }

TEST(HostCharsetFromName, RecognisesUtf8AndChineseCharsetsOnly) {
  struct Case {
    std::string_view name;
    HostCharset expected;
  };
  // Letter case, hyphens and underscores make no difference, and a modifier after "@" is ignored.
  // The rest must match as a whole: "utf" and "utf88" are near misses that fall to Raw, the result
  // for each name not recognised here. GB2312 and EUC-CN map to Gbk because GBK contains their
  // characters at the same codes.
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
    EXPECT_EQ(hostCharsetFromName(c.name), c.expected) << '"' << c.name << '"';
  }
}

// A code that the page does not map, or that the host charset cannot hold, is expected back as its
// own bytes, never dropped or replaced. After an unmapped lead byte, reading goes on at the very
// next byte: in AA B3 C9 the pair AA B3 has no character, so AA goes out alone and B3 C9 is then
// read as 成. A Raw host gets the bytes unchanged whatever the page.
TEST(DosToHost, ConvertsEachPageToEachHostCharset) {
  struct Case {
    std::string_view what;
    std::string_view dos;
    CodePage page;
    HostCharset host;
    // Holds its own copy because some rows build the text with bytesOf or append; a string_view
    // would point into a temporary that is gone once the row is built. The other text columns take
    // literals, which outlive the table.
    std::string expected;
  };
  // The four-byte GB18030 codes count the characters that GBK lacks, from U+0080 up. For sharp s,
  // 81 30 89 38 is number (89h - 81h) * 10 + 8 = 88, and 80h + 88 = D8h; seven characters before
  // it have GBK codes and are skipped, which gives U+00DF.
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
      // The other pages, to UTF-8 and to the Chinese charsets.
      {"866 in UTF-8", "\xE5\xAB\xA5\xA1", CodePage::Cp866, HostCharset::Utf8, bytesOf(u8"хлеб")},
      {"866 in GBK", "\xE5\xAB", CodePage::Cp866, HostCharset::Gbk, "\xA7\xE7\xA7\xDD"},
      {"866 beyond GBK", "\xF6", CodePage::Cp866, HostCharset::Gbk, "\xF6"},  // Ў
      {"866 beyond GBK in GB18030", "\xF6", CodePage::Cp866, HostCharset::Gb18030, "\x81\x30\xD2\x37"},
      {"932 trail 5Ch in UTF-8", "\x95\x5C", CodePage::Cp932, HostCharset::Utf8, bytesOf(u8"表")},
      {"932 in GBK", "\x83\x5C", CodePage::Cp932, HostCharset::Gbk, "\xA5\xBD"},  // ソ
      {"932 half-width kana", "\xB1", CodePage::Cp932, HostCharset::Utf8, bytesOf(u8"ｱ")},
      {"932 half-width kana beyond GBK", "\xB1", CodePage::Cp932, HostCharset::Gbk, "\xB1"},
      {"932 lead byte at the end", "AB\x95", CodePage::Cp932, HostCharset::Utf8, "AB\x95"},
      {"932 unmapped pair", "\x85\x5C", CodePage::Cp932, HostCharset::Utf8, "\x85\x5C"},
      {"949 in GB18030", "\xC7\xD1", CodePage::Cp949, HostCharset::Gb18030, "\x83\x36\x84\x33"},  // 한
      {"949 beyond GBK kept", "\xC7\xD1", CodePage::Cp949, HostCharset::Gbk, "\xC7\xD1"},
      {"950 trail 5Ch in UTF-8", "\xB3\x5C\xA5\x69", CodePage::Cp950, HostCharset::Utf8, bytesOf(u8"許可")},
      {"874 unmapped byte", "\xDB", CodePage::Cp874, HostCharset::Utf8, "\xDB"},
      {"raw 932", "\x95\x5C", CodePage::Cp932, HostCharset::Raw, "\x95\x5C"},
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
  // Starts at 80h because an ASCII byte is the same in UTF-8 and would fail the ASSERT_NE below.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = dosToHost(byte, CodePage::Cp437, HostCharset::Utf8);
    // An unmapped byte is passed through, so getting the same byte back would mean that CP437 has
    // no character for it, and the comparison below would prove nothing.
    ASSERT_NE(utf8, byte) << "CP437 byte " << hex(byte) << " has no character";
    const std::string gbk = dosToHost(byte, CodePage::Cp437, HostCharset::Gbk);
    // One byte means that GBK has no such character: E1h, the sharp s, stays E1h.
    if (gbk.size() == 1) {
      EXPECT_EQ(gbk, byte);
    } else {
      ASSERT_EQ(gbk.size(), 2u) << hex(byte);
      // Decoding the GBK result again must lead to the same text: E0h gives A6 C1 in GBK, which
      // reads back as CE B1, just what E0h gives directly.
      EXPECT_EQ(hex(dosToHost(gbk, CodePage::Gbk, HostCharset::Utf8)), hex(utf8))
          << "CP437 byte " << hex(byte) << " as GBK " << hex(gbk);
    }
  }
}

// Every byte of every page, and every pair of a lead byte 80h-FFh with any
// byte in the double-byte pages, against Python's codec of that page: the
// same character, or nothing where the codec refuses it.
TEST(DosCharacterAt, EveryCodeOfEveryPageAsPythonDecodesIt) {
  if (testing::findHostTool("python3").empty()) GTEST_SKIP() << "python3 missing";
  testing::TempDir dir;
  std::string lines;
  // Writes one record, such as "932|95 5C|8868". The bytes go out in hex so that a line feed (0Ah)
  // or a bar (7Ch) among them cannot break the lines and fields that the script splits on.
  const auto line = [&lines](CodePage page, std::string_view bytes, const char* ours) {
    lines += std::to_string(static_cast<unsigned>(page)) + "|" + hex(bytes) + "|" + ours + "\n";
  };
  // Refilled for each code. That is harmless because line copies the text into lines at once; 32
  // bits need at most eight hex digits and the closing zero.
  char code[16];
  for (const CodePage page : knownCodePages()) {
    for (int b = 0; b <= 0xFF; ++b) {
      const std::string single(1, static_cast<char>(b));
      const DosCharacter c = dosCharacterAt(single, 0, page);
      // One byte can never form a pair, so even a lead byte has length 1 here; without its trail
      // it has no character and is recorded as "-".
      ASSERT_EQ(c.length, 1u);
      std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(c.codePoint));
      line(page, single, c.codePoint == kNoCodePoint ? "-" : code);
    }
    if (!isDoubleByte(page)) continue;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      for (int trail = 0; trail <= 0xFF; ++trail) {
        // The braces make a string of exactly two characters, so a trail of 00h is kept.
        const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
        const DosCharacter c = dosCharacterAt(pair, 0, page);
        std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(c.codePoint));
        // A length of 1 means that the two bytes are not one character. The script says "single"
        // likewise, both when the codec refuses the pair and when it decodes two characters, as
        // for B1 41 in page 932: a half-width kana and "A".
        line(page, pair, c.length == 2 ? code : "single");
      }
    }
  }
  const auto file = dir.path() / "pages.txt";
  testing::writeFile(file, std::vector<uint8_t>(lines.begin(), lines.end()));
  // Decodes each record again and prints only those that differ, so no output means full
  // agreement. Page 936 is looked up as "gbk", the others as "cp" and their number.
  const char* check = R"(import sys
codecs = {936: "gbk"}
for line in open(sys.argv[1]):
    page, data, ours = line.strip().split("|")
    page = int(page)
    data = bytes.fromhex(data)
    try:
        text = data.decode(codecs.get(page, "cp%d" % page))
    except UnicodeDecodeError:
        text = None
    if len(data) == 1:
        theirs = "-" if text is None else "%X" % ord(text)
    else:
        theirs = "%X" % ord(text) if text is not None and len(text) == 1 else "single"
    if ours != theirs:
        print("differs:", page, data.hex(), ours, theirs)
)";
  const testing::RunResult run = testing::runHostTool({"python3", "-c", check, file.string()});
  // The script ends with 0 even after printing differences, while a Python error gives another
  // code, so both the exit code and the output must be checked.
  EXPECT_EQ(run.exitCode, 0);
  // A wrong table could differ in thousands of lines; the first 2000 characters are enough to see
  // the pattern.
  EXPECT_EQ(run.output.substr(0, 2000), "");
}

TEST(CodePageNumbered, KnowsTheEighteenPagesByTheirDecimalNumbers) {
  const unsigned known[] = {437, 737, 850, 852, 855, 857, 860, 861, 862,
                            863, 865, 866, 869, 874, 932, 936, 949, 950};
  for (const unsigned number : known) {
    const auto page = codePageNumbered(std::to_string(number));
    ASSERT_TRUE(page.has_value()) << number;
    // The enumerator's value is the page number itself, which the records for Python rely on too.
    EXPECT_EQ(static_cast<unsigned>(*page), number);
    EXPECT_EQ(codePageNumbered("0" + std::to_string(number)), page) << "leading zero";
  }
  // Only digits are taken and the whole text counts: "43" and "4370000" share digits with 437 but
  // are other numbers, and a sign, a space or a trailing letter is refused.
  for (const std::string_view unknown : {"", "1252", "438", "0", "43", "437A", "+437", " 437", "-866", "65001", "4370000"}) {
    EXPECT_FALSE(codePageNumbered(unknown).has_value()) << '"' << unknown << '"';
  }
  // Catches a page added to knownCodePages but not to the list above.
  EXPECT_EQ(knownCodePages().size(), std::size(known));
  for (const CodePage page : knownCodePages()) {
    const bool twoBytes = page == CodePage::Cp932 || page == CodePage::Gbk || page == CodePage::Cp949 ||
                          page == CodePage::Cp950;
    EXPECT_EQ(isDoubleByte(page), twoBytes) << static_cast<unsigned>(page);
  }
}

// What GBK's table lacks in GB18030: the two-byte supplement (found by a
// search, so its first and last entries too), else four bytes; nothing for
// what GBK has or what is no character.
TEST(AppendGb18030BeyondGbk, TwoBytesWhereGb18030HasThemElseFour) {
  struct Case {
    char32_t codePoint;
    // No value means that the function must return false and append nothing.
    std::optional<std::string> expected;
  };
  // Beyond U+FFFF the four bytes are a plain count from 90 30 81 30. E3 32 9A 35 is 83 * 12600 + 2
  // * 1260 + 25 * 10 + 5 = 1048575, and adding 10000h gives U+10FFFF.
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
    // Starts with text already in place, to show that the function adds to the string and leaves
    // it untouched when it refuses.
    std::string out = "x";
    const bool appended = appendGb18030BeyondGbk(out, c.codePoint);
    EXPECT_EQ(appended, c.expected.has_value()) << std::hex << static_cast<unsigned>(c.codePoint);
    EXPECT_EQ(hex(out), hex(std::string("x").append(c.expected.value_or("")))) << std::hex << static_cast<unsigned>(c.codePoint);
  }
}

TEST(AppendUtf8, EncodesEachLengthAndReplacesNonCharacters) {
  struct Case {
    char32_t codePoint;
    std::string expected;
  };
  // The values sit on both sides of each change of length: 7Fh and 80h, 7FFh and 800h, FFFFh and
  // 10000h. Surrogates and values above 10FFFFh have no UTF-8 form and come out as EF BF BD, the
  // replacement character U+FFFD, so something is appended for each input here.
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
    std::string out = "x";
    appendUtf8(out, c.codePoint);
    EXPECT_EQ(hex(out), hex("x" + c.expected)) << std::hex << static_cast<uint32_t>(c.codePoint);
  }
}

}  // namespace
}  // namespace flopex
