// The text forms of the manifests: any name becomes a valid JSON string
// and valid XML text, control bytes escaped or shown as their glyphs,
// bytes that are no UTF-8 replaced; DOS dates as they stand.

#include "core/manifest_text.h"

#include <gtest/gtest.h>

namespace flopex {
namespace {

TEST(ManifestText, JsonStringsEscapeWhatJsonCannotHold) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"README.TXT", "\"README.TXT\""},
      {"A\"B\\C", "\"A\\\"B\\\\C\""},
      {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("A\0B", 3), "\"A\\u0000B\""},
      {"\xC3\xA9\xE4\xB8\xAD", "\"\xC3\xA9\xE4\xB8\xAD\""},  // é and 中 stay
      {"\x82"
       "A",
       "\"\xEF\xBF\xBD"
       "A\""},                                                       // a raw code-page byte
      {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // a cut sequence
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

TEST(ManifestText, XmlTextHoldsNoMarkupAndNoControlCharacter) {
  struct Case {
    std::string text;
    std::string xml;
  };
  const Case cases[] = {
      {"A&B<C>D'E\"F", "A&amp;B&lt;C&gt;D&apos;E&quot;F"},
      {"\x01"
       "B",
       "\xE2\x98\xBA"
       "B"},                     // ☺, as a DOS screen shows it
      {"\x7F", "\xE2\x8C\x82"},  // ⌂
      {"\x82", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlText(c.text), c.xml) << c.text;
}

TEST(ManifestText, DatesAsTheyStandAndWhetherACalendarHasThem) {
  // 1995-07-07 12:34:56: date (15 << 9) | (7 << 5) | 7, time (12 << 11) | (34 << 5) | 28.
  EXPECT_EQ(dosDateTimeText((12 << 11) | (34 << 5) | 28, (15 << 9) | (7 << 5) | 7),
            "1995-07-07T12:34:56");
  EXPECT_TRUE(isCalendarDateTime((12 << 11) | (34 << 5) | 28, (15 << 9) | (7 << 5) | 7));
  // Month 0 and hour 25 are kept as they stand, and no calendar has them.
  EXPECT_EQ(dosDateTimeText(25 << 11, (15 << 9) | 1), "1995-00-01T25:00:00");
  EXPECT_FALSE(isCalendarDateTime(25 << 11, (15 << 9) | (1 << 5) | 1));
  EXPECT_FALSE(isCalendarDateTime(0, (15 << 9) | 1));
  EXPECT_FALSE(isCalendarDateTime(0, (15 << 9) | (4 << 5) | 31));  // 31 April
}

TEST(ManifestText, AttributeLettersInTheirOrder) {
  EXPECT_EQ(attributeLetters(0x00), "");
  EXPECT_EQ(attributeLetters(0x27), "RHSA");
  EXPECT_EQ(attributeLetters(0x21), "RA");
  EXPECT_EQ(attributeLetters(0x10), "");
}

}  // namespace
}  // namespace flopex
