// Long names (UTF-16) as host names and as console text.

#include "platform/long_name_text.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(longNameToConsole(name, HostCharset::Raw), "a???\u4e2d\u0150");
}

TEST(LongNameTextTest, HostTextPassesUnchangedAndDosNamesAreConverted) {
  // Blanks before the last dot would be trimmed from a DOS name.
  const std::string host = "Notes .final  .txt";
  EXPECT_EQ(entryHostName(TargetName::hostText(host), CodePage::Cp437, HostCharset::Utf8), host);
  EXPECT_EQ(entryHostName(TargetName::hostText("\xE9"), CodePage::Cp437, HostCharset::Utf8), "\xE9");
  EXPECT_EQ(entryHostName("README  .TXT", CodePage::Cp437, HostCharset::Utf8), "README.TXT");
  // A DOS name led by 00h keeps its NUL: nothing in a DOS name makes it host text.
  EXPECT_EQ(entryHostName(std::string("\0..     .   ", 12), CodePage::Cp437, HostCharset::Raw),
            std::string("\0..", 3));
  EXPECT_EQ(entryHostName("\x82"
                          "A      .   ",
                          CodePage::Cp437, HostCharset::Utf8),
            "\xC3\xA9"
            "A");
}

}  // namespace
}  // namespace flopex
