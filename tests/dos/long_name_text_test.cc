// Long names (UTF-16) as host names and as console text.

#include "dos/long_name_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"

namespace flopex {
namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char piece[4];
  for (const char c : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", static_cast<unsigned char>(c));
    out += piece;
  }
  return out;
}

TEST(LongNameTextTest, HostNamesInEachCharset) {
  struct Case {
    std::u16string name;
    HostCharset host;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {u"Meeting notes.doc", HostCharset::Utf8, "Meeting notes.doc"},
      {u"Caf\u00e9 \u4e2d\u6587", HostCharset::Utf8, "Caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87"},
      {u"\U0001F600", HostCharset::Utf8, "\xF0\x9F\x98\x80"},
      {u"Caf\u00e9", HostCharset::Raw, "Caf\xC3\xA9"},  // a C locale takes UTF-8 bytes
      {u"\u4e2d\u6587.txt", HostCharset::Gbk, "\xD6\xD0\xCE\xC4.txt"},
      {u"\u00e9", HostCharset::Gbk, "\xA8\xA6"},        // GBK has some accented letters
      {u"\u0150", HostCharset::Gbk, std::nullopt},      // and lacks others
      {u"\U0001F600", HostCharset::Gbk, std::nullopt},  // nothing beyond the BMP
      {u"a\xD800"
       u"b",
       HostCharset::Utf8, std::nullopt},  // unpaired surrogates
      {u"a\xDC00", HostCharset::Gbk, std::nullopt},
      // GB18030: GBK's pairs, and four bytes for what GBK lacks, in the BMP and beyond.
      {u"\u4e2d\u0150\u00df.txt", HostCharset::Gb18030, "\xD6\xD0\x81\x30\x93\x31\x81\x30\x89\x38.txt"},
      {u"\U0001F600\U00020000\U0010FFFF", HostCharset::Gb18030,
       "\x94\x39\xFC\x36\x95\x32\x82\x36\xE3\x32\x9A\x35"},
      // GB18030's two-byte codes that GBK's table lacks: the euro sign, a CJK
      // radical, a private-use character; a GBK locale has no bytes for them.
      {u"\u20ac \u2e81\ue000", HostCharset::Gb18030, "\xA2\xE3 \xFE\x50\xAA\xA1"},
      {u"\u20ac", HostCharset::Gbk, std::nullopt},
      {u"\ue000", HostCharset::Gbk, std::nullopt},
      {u"a\xD800", HostCharset::Gb18030, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto host = longNameToHost(c.name, c.host);
    ASSERT_EQ(host.has_value(), c.expected.has_value()) << hex(c.expected.value_or(""));
    if (host) {
      EXPECT_EQ(hex(*host), hex(*c.expected));
    }
  }
}

TEST(LongNameTextTest, ConsoleShowsControlsAsGlyphsOrQuestionMarks) {
  const std::u16string name = u"a\x01\x1B\x7F\u4e2d\u0150";
  EXPECT_EQ(longNameToConsole(name, HostCharset::Utf8), "a\u263A\u2190\u2302\u4e2d\u0150");
  EXPECT_EQ(longNameToConsole(name, HostCharset::Gbk), "a???\xD6\xD0?");
  // A charset neither UTF-8 nor Chinese shows ASCII only (see below).
  EXPECT_EQ(longNameToConsole(name, HostCharset::Raw), "a?????");
  EXPECT_EQ(longNameToConsole(name, HostCharset::Gb18030), "a???\xD6\xD0\x81\x30\x93\x31");
}

// U+0080-U+009F are C1 controls (U+009B begins an escape sequence): "?" in
// every charset, never their UTF-8 or GB18030 form.
TEST(LongNameTextTest, ConsoleShowsC1ControlsAsQuestionMarks) {
  const std::u16string name = u"x\u0080\u009B31m\u009F\u00A0";
  EXPECT_EQ(longNameToConsole(name, HostCharset::Utf8), "x??31m?\u00A0");
  EXPECT_EQ(longNameToConsole(name, HostCharset::Raw), "x??31m??");
  EXPECT_EQ(longNameToConsole(name, HostCharset::Gbk), "x??31m??");
  EXPECT_EQ(longNameToConsole(name, HostCharset::Gb18030), "x??31m?\x81\x30\x84\x32");
}

// Where the console's charset is neither UTF-8 nor Chinese (a C locale), a
// long name's UTF-8 bytes could be C1 controls on an 8-bit terminal: U+06DB
// is DB 9Bh, 中 E4 B8 ADh, 文 E6 96 87h. Every character beyond ASCII is
// "?" there; UTF-8 and the Chinese charsets show them.
TEST(LongNameTextTest, ConsoleInAnotherCharsetShowsAsciiOnly) {
  const std::u16string name = u"a\u06DB\u4e2d\u6587\u00E9\U0001F600~z.txt";
  EXPECT_EQ(longNameToConsole(name, HostCharset::Raw), "a?????~z.txt");
  EXPECT_EQ(longNameToConsole(name, HostCharset::Utf8),
            "a\xDB\x9B\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9\xF0\x9F\x98\x80~z.txt");
  EXPECT_EQ(longNameToConsole(name, HostCharset::Gbk), "a?\xD6\xD0\xCE\xC4\xA8\xA6?~z.txt");
}

// Every character of the BMP and some beyond it, one at a time, against
// Python's gb18030 codec: each is converted, to the codec's own bytes.
TEST(LongNameTextTest, Gb18030NamesAsPythonEncodesThem) {
  if (testing::findHostTool("python3").empty()) GTEST_SKIP() << "python3 missing";
  testing::TempDir dir;
  std::vector<char32_t> points;
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (cp < 0xD800 || cp > 0xDFFF) points.push_back(cp);
  }
  for (const char32_t cp : {0x10000, 0x1F600, 0x20000, 0x2A6D6, 0xE0100, 0x10FFFF}) points.push_back(cp);
  std::string lines;
  size_t converted = 0;
  for (const char32_t cp : points) {
    std::u16string name;
    if (cp > 0xFFFF) {
      name = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
              static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
    } else {
      name = {static_cast<char16_t>(cp)};
    }
    const auto host = longNameToHost(name, HostCharset::Gb18030);
    char code[16];
    std::snprintf(code, sizeof code, "%X ", static_cast<unsigned>(cp));
    lines += code;
    if (host) ++converted;
    lines += host ? hex(*host) : "-";
    lines += '\n';
  }
  const auto file = dir.path() / "gb18030.txt";
  testing::writeFile(file, std::vector<uint8_t>(lines.begin(), lines.end()));
  const char* check = R"(import sys
for line in open(sys.argv[1]):
    cp, ours = line.split(" ", 1)
    char = chr(int(cp, 16))
    ours = ours.replace(" ", "").strip().lower()
    theirs = char.encode("gb18030").hex()
    if ours == "-":
        print("refused:", cp, theirs)
    elif ours != theirs:
        print("differs:", cp, ours, theirs)
)";
  const testing::RunResult run = testing::runHostTool({"python3", "-c", check, file.string()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(converted, points.size());
}

TEST(LongNameTextTest, HostTextPassesUnchangedAndDosNamesAreConverted) {
  // Blanks before the last dot would be trimmed from a DOS name.
  const std::string host = "Notes .final  .txt";
  EXPECT_EQ(entryHostName(TargetName::hostText(host), HostCharset::Utf8), host);
  EXPECT_EQ(entryHostName(TargetName::hostText("\xE9"), HostCharset::Utf8), "\xE9");
  EXPECT_EQ(entryHostName("README  .TXT", HostCharset::Utf8), "README.TXT");
  // A DOS name led by 00h keeps its NUL: nothing in a DOS name makes it host text.
  EXPECT_EQ(entryHostName(std::string("\0..     .   ", 12), HostCharset::Raw),
            std::string("\0..", 3));
  EXPECT_EQ(entryHostName("\x82"
                          "A      .   ",
                          HostCharset::Utf8),
            "\xC3\xA9"
            "A");
}

}  // namespace
}  // namespace flopex
