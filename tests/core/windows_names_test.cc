// The names a directory's entries are written under with /W: the long name
// where it is usable and free, else the 8.3 name.

#include "core/windows_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dos/dos_names.h"
#include "dos/long_name_text.h"
#include "tests/support/long_name_entries.h"

namespace flopex {
namespace {

using testing::RawEntry;

// A host's name rules: a charset, names its file system refuses, and
// whether it folds case beyond ASCII (here: é and É only, as Windows would).
class RulesLocale : public HostLocale {
 public:
  explicit RulesLocale(HostCharset charset = HostCharset::Utf8, std::vector<std::string> refused = {},
                       bool foldsBeyondAscii = false)
      : charset_(charset), refused_(std::move(refused)), foldsBeyondAscii_(foldsBeyondAscii) {}
  bool localePrefersChinese() override { return false; }
  HostCharset hostCharset() override { return charset_; }
  bool takesName(std::string_view name) override {
    return std::find(refused_.begin(), refused_.end(), name) == refused_.end();
  }
  std::string sameNameKey(std::string_view name, CodePage page) override {
    std::string key = upperAscii(name, page);
    for (size_t at = 0; foldsBeyondAscii_ && (at = key.find("\xC3\xA9", at)) != std::string::npos;) {
      key.replace(at, 2, "\xC3\x89");
    }
    return key;
  }

 private:
  HostCharset charset_;
  std::vector<std::string> refused_;
  bool foldsBeyondAscii_;
};

// The names given to the services for each 8.3 entry, in order.
std::vector<TargetName> namesOf(const std::vector<RawEntry>& entries, bool enabled = true,
                                 HostCharset host = HostCharset::Utf8, CodePage page = CodePage::Cp437) {
  RulesLocale locale(host);
  WindowsNames names(enabled, page, locale);
  std::vector<TargetName> out;
  for (const RawEntry& raw : entries) {
    const DirectoryEntry entry = DirectoryEntry::at(ByteView(raw), 0);
    const EntryName name = names.nameOf(entry);
    if (!entry.isLongNameFragment()) out.push_back(name.services);
  }
  return out;
}

std::vector<RawEntry> join(std::initializer_list<std::vector<RawEntry>> parts) {
  std::vector<RawEntry> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(WindowsNamesTest, UsableLongNamesAreHostTextAndCarryTheNameShown) {
  const auto entries = testing::longNamedEntry(u"Caf\u00e9 notes.doc", "CAFNOT~1DOC");
  EXPECT_EQ(namesOf(entries), std::vector<TargetName>{TargetName::hostText("Caf\xC3\xA9 notes.doc")});
  RulesLocale locale;
  WindowsNames names(true, CodePage::Cp437, locale);
  EntryName last;
  for (const RawEntry& raw : entries) last = names.nameOf(DirectoryEntry::at(ByteView(raw), 0));
  EXPECT_EQ(last.longName, u"Caf\u00e9 notes.doc");
}

TEST(WindowsNamesTest, WithoutTheOptionEveryEntryKeepsItsShortName) {
  EXPECT_EQ(namesOf(testing::longNamedEntry(u"Long name.txt", "LONGNA~1TXT"), false),
            std::vector<TargetName>{"LONGNA~1.TXT"});
  auto lower = testing::shortEntry("README  TXT");
  lower[12] = 0x18;
  EXPECT_EQ(namesOf({lower}, false), std::vector<TargetName>{"README  .TXT"});
}

TEST(WindowsNamesTest, UnsafeOrUnconvertibleLongNamesFallBack) {
  const std::u16string refused[] = {
      u".",
      u"..",
      u"a/b",
      u"../up",
      u"a\\b",
      u"c:d",
      u"tab\there",
      u"bell\x07",
      std::u16string(256, u'x'),      // 256 bytes
      std::u16string(86, u'\u4e2d'),  // 258 bytes of UTF-8
  };
  for (const std::u16string& name : refused) {
    EXPECT_EQ(namesOf(testing::longNamedEntry(name, "FALLBA~1TXT")),
              std::vector<TargetName>{"FALLBA~1.TXT"})
        << name.size();
  }
  // 255 bytes is still a host name.
  EXPECT_EQ(namesOf(testing::longNamedEntry(std::u16string(255, u'x'), "XXXXXX~1   ")),
            std::vector<TargetName>{TargetName::hostText(std::string(255, 'x'))});
  // GBK lacks the letter; UTF-8 has it.
  EXPECT_EQ(namesOf(testing::longNamedEntry(u"\u0150.txt", "O~1     TXT"), true, HostCharset::Gbk),
            std::vector<TargetName>{"O~1     .TXT"});
  EXPECT_EQ(namesOf(testing::longNamedEntry(u"\u4e2d.txt", "~1      TXT"), true, HostCharset::Gbk),
            std::vector<TargetName>{TargetName::hostText("\xD6\xD0.txt")});
}

TEST(WindowsNamesTest, ANameTakenInTheDirectoryFallsBack) {
  const auto names = namesOf(join({
      testing::longNamedEntry(u"Same.txt", "SAME~1  TXT"),
      testing::longNamedEntry(u"SAME.TXT", "SAME~2  TXT"),  // a-z folded: the same host entry
      {testing::shortEntry("README  TXT")},
      testing::longNamedEntry(u"readme.txt", "README~1TXT"),
      testing::longNamedEntry(u"Other.txt", "OTHER~1 TXT"),
  }));
  EXPECT_EQ(names,
            (std::vector<TargetName>{TargetName::hostText("Same.txt"), "SAME~2  .TXT", "README  .TXT",
                                      "README~1.TXT", TargetName::hostText("Other.txt")}));
}

// A long name the host's file system refuses (Windows: CON, "a.", "a<b"), or
// one it would take for a name written before (Windows folds é into É),
// falls back to the 8.3 name.
TEST(WindowsNamesTest, NamesTheHostRefusesOrFoldsTogetherFallBack) {
  RulesLocale windowsLike(HostCharset::Utf8, {"CON", "a.", "a<b"}, true);
  WindowsNames names(true, CodePage::Cp437, windowsLike);
  std::vector<TargetName> given;
  for (const auto& entries : {testing::longNamedEntry(u"CON", "CON~1      "), testing::longNamedEntry(u"a.", "A~1        "),
                              testing::longNamedEntry(u"a<b", "A_B~1      "),
                              testing::longNamedEntry(u"x\u00e9.txt", "X~1     TXT"),
                              testing::longNamedEntry(u"X\u00c9.TXT", "X~2     TXT"),
                              testing::longNamedEntry(u"fine.txt", "FINE~1  TXT")}) {
    for (const RawEntry& raw : entries) {
      const DirectoryEntry entry = DirectoryEntry::at(ByteView(raw), 0);
      const EntryName name = names.nameOf(entry);
      if (!entry.isLongNameFragment()) given.push_back(name.services);
    }
  }
  EXPECT_EQ(given, (std::vector<TargetName>{"CON~1   .   ", "A~1     .   ", "A_B~1   .   ",
                                             TargetName::hostText("x\xC3\xA9.txt"), "X~2     .TXT",
                                             TargetName::hostText("fine.txt")}));
}

TEST(WindowsNamesTest, CaseFlagsLowerTheFieldsOfNamesWithoutALongName) {
  struct Case {
    const char* eleven;
    uint8_t flags;
  };
  const Case cases[] = {{"README  TXT", 0x00},
                        {"NAME8   TXT", 0x08},
                        {"EXT16   TXT", 0x10},
                        {"BOTH24  TXT", 0x18},
                        {"\x80"
                         "CC\x9A    TXT",
                         0x18}};
  std::vector<RawEntry> entries;
  for (const Case& c : cases) {
    RawEntry e = testing::shortEntry(c.eleven);
    e[12] = c.flags;
    entries.push_back(e);
  }
  // Only A-Z change; code-page bytes stay.
  EXPECT_EQ(namesOf(entries), (std::vector<TargetName>{"README  .TXT", "name8   .TXT",
                                                        "EXT16   .txt", "both24  .txt",
                                                        "\x80"
                                                        "cc\x9A    .txt"}));
}

// In a double-byte page the trail bytes of a field are no letters: ア is
// 83h 41h in 932, and lowering its 41h would make it ヂ (83h 61h). The
// names carry the page they are read in.
TEST(WindowsNamesTest, CaseFlagsLeaveTrailBytesOfADoubleBytePage) {
  RawEntry e = testing::shortEntry("\x83\x41" "B\x83\x5C   " "\x95\x5C" "Z");
  e[12] = 0x18;
  const std::vector<TargetName> names = namesOf({e}, true, HostCharset::Utf8, CodePage::Cp932);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].text(), "\x83\x41" "b\x83\x5C   .\x95\x5C" "z");
  EXPECT_EQ(names[0].page(), CodePage::Cp932);
  EXPECT_EQ(namesOf({e}, false, HostCharset::Utf8, CodePage::Cp949)[0].page(), CodePage::Cp949);
}

TEST(WindowsNamesTest, DeletedEntriesLabelsAndDotEntriesTakeNoName) {
  RawEntry deleted = testing::shortEntry(
      "\xE5"
      "EADME  TXT");
  RawEntry label = testing::shortEntry("NOTES      ", 0x08);
  const auto names = namesOf(join({
      {deleted, label, testing::shortEntry(".          ", 0x10)},
      testing::longNamedEntry(u"\xE5"
                              u"EADME.TXT",
                              "EADME~1 TXT"),
      testing::longNamedEntry(u"notes", "NOTES~1    "),
  }));
  EXPECT_EQ(names.back(), TargetName::hostText("notes"));
  EXPECT_EQ(names[names.size() - 2], TargetName::hostText("\xC3\xA5"
                                                    "EADME.TXT"));
}

}  // namespace
}  // namespace flopex
