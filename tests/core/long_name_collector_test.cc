// Which long names belong to the 8.3 entry after them: the sequence, the
// checksum and the end of the text, on fragments built byte by byte.

#include "core/long_name_collector.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/long_name_entries.h"

namespace flopex {
namespace {

using testing::RawEntry;

DirectoryEntry toEntry(const RawEntry& raw) { return DirectoryEntry::at(ByteView(raw), 0); }

// What the collector answers for the last entry of the list.
std::u16string nameOfLast(const std::vector<RawEntry>& entries) {
  // One fresh collector takes the whole list in order, so state carries from entry to entry but
  // not between calls. Earlier answers are overwritten; an empty list gives an empty name.
  LongNameCollector collector;
  std::u16string name;
  for (const RawEntry& raw : entries) name = collector.offer(toEntry(raw));
  return name;
}

TEST(LongNameCollectorTest, ChecksumIsTheRotateRightAndAddOfTheElevenNameBytes) {
  // Known values: the checksum Windows stores for these 8.3 names.
  EXPECT_EQ(LongNameCollector::checksum(toEntry(testing::shortEntry("MEETIN~1DOC"))),
            testing::shortNameChecksum(testing::shortEntry("MEETIN~1DOC")));
  // The low bit moves to the top before each byte is added, and the cast drops the carry. After
  // "READM" the sum is 8Dh; rotated it is C6h, and adding 'E' (45h) gives 10Bh, kept as 0Bh.
  uint8_t sum = 0;
  for (const char c : std::string("README  TXT"))
    sum = static_cast<uint8_t>((sum >> 1 | (sum & 1) << 7) + static_cast<uint8_t>(c));
  EXPECT_EQ(LongNameCollector::checksum(toEntry(testing::shortEntry("README  TXT"))), sum);
  // The literal pins the loop above as well, so a mistake shared by the loop and the collector
  // would still show.
  EXPECT_EQ(sum, 0x73);
}

TEST(LongNameCollectorTest, WholeNamesAtEveryFragmentBoundary) {
  // A fragment holds 13 UTF-16 units, so the lengths 12, 13 and 14 sit around the first boundary.
  // The 255-unit name needs 20 fragments: 19 full ones and 8 units more.
  const std::u16string names[] = {
      u"a",
      u"Meeting notes.doc",
      std::u16string(12, u'x'),
      std::u16string(13, u'y'),  // fills one fragment: no 0000h
      std::u16string(14, u'z'),
      std::u16string(26, u'w'),  // fills two
      std::u16string(255, u'v'),
      u"Caf\u00e9 \u4e2d\u6587.txt",
      u"\U0001F600 smile.txt",  // a surrogate pair
      u".fseventsd",
  };
  for (const std::u16string& name : names) {
    EXPECT_EQ(nameOfLast(testing::longNamedEntry(name, "SHORT~1 TXT")), name) << name.size();
  }
}

struct Damage {
  const char* what;
  // Takes the list by reference, so a damage can remove or insert entries as well as change bytes.
  std::function<void(std::vector<RawEntry>&)> apply;
};

TEST(LongNameCollectorTest, DamagedSequencesLeaveTheShortName) {
  const std::u16string name(30, u'n');  // three fragments
  // Fragments are stored last part first: e[0] has the final 4 units and the 40h flag, e[1] the
  // middle 13, e[2] the first 13, and e[3] is the 8.3 entry. Byte 0 is the number, byte 13 the
  // checksum, and the text starts at byte 1.
  const Damage damages[] = {
      {"wrong checksum in one fragment", [](auto& e) { e[1][13] ^= 1; }},
      {"wrong checksum in all",
       [](auto& e) {
         // The fragments still agree with each other here, so only a comparison with the 8.3 entry
         // can reject them.
         for (size_t i = 0; i < 3; ++i) e[i][13] ^= 1;
       }},
      {"8.3 name changed after the fragments", [](auto& e) { e[3][0] = 'X'; }},
      {"middle fragment missing", [](auto& e) { e.erase(e.begin() + 1); }},
      {"first fragment missing", [](auto& e) { e.erase(e.begin()); }},
      {"last-read fragment missing", [](auto& e) { e.erase(e.begin() + 2); }},
      {"no 40h flag on the first", [](auto& e) { e[0][0] &= 0x3F; }},
      {"middle fragment deleted", [](auto& e) { e[1][0] = 0xE5; }},
      {"fragments swapped", [](auto& e) { std::swap(e[1], e[2]); }},
      {"another entry between",
       [](auto& e) { e.insert(e.begin() + 3, testing::shortEntry("OTHER   TXT")); }},
      {"number 0", [](auto& e) { e[0][0] = 0x40; }},
      {"number above 20", [](auto& e) { e[0][0] = 0x40 | 21; }},
      {"padding not FFFFh", [](auto& e) { e[0][30] = 0x41; }},
      {"0000h in an earlier fragment",
       [](auto& e) {
         // Bytes 1 and 2 are the first unit of the name, low byte first. A terminator is allowed
         // only in the fragment flagged 40h.
         e[2][1] = 0;
         e[2][2] = 0;
       }},
      {"unpaired high surrogate",
       [](auto& e) {
         // Makes the unit D800h, which is followed by a plain 'n' instead of a low surrogate.
         e[2][1] = 0x00;
         e[2][2] = 0xD8;
       }},
      {"unpaired low surrogate",
       [](auto& e) {
         e[2][1] = 0x00;
         e[2][2] = 0xDC;
       }},
  };
  for (const Damage& d : damages) {
    // Built anew for each case, so one damage never adds to another.
    std::vector<RawEntry> entries = testing::longNamedEntry(name, "LONGNA~1TXT");
    // The damages index up to e[3], so the count has to hold before any of them runs.
    ASSERT_EQ(entries.size(), 4u);
    d.apply(entries);
    EXPECT_EQ(nameOfLast(entries), u"") << d.what;
  }
}

TEST(LongNameCollectorTest, AStrayFragmentBeforeAWholeNameIsForgotten) {
  std::vector<RawEntry> entries = testing::longNamedEntry(u"stray", "STRAY   TXT");
  // Drops the 8.3 entry and leaves a flagged fragment waiting. The next fragment carries 40h too,
  // and must start a new sequence instead of continuing the old one.
  entries.pop_back();  // fragments with no entry of their own
  for (const RawEntry& e : testing::longNamedEntry(u"Good name.txt", "GOODNA~1TXT"))
    entries.push_back(e);
  EXPECT_EQ(nameOfLast(entries), u"Good name.txt");
}

TEST(LongNameCollectorTest, ANameIsUsedOnceAndNotByTheEntryAfterIt) {
  LongNameCollector collector;
  std::vector<RawEntry> entries = testing::longNamedEntry(u"First file.txt", "FIRSTF~1TXT");
  // The checksum of this entry matches the fragments already used, so it cannot tell the two
  // apart. Only forgetting the name once it has been given out makes the last answer empty.
  entries.push_back(testing::shortEntry("FIRSTF~1TXT"));  // same 8.3 bytes, no fragments
  std::vector<std::u16string> answers;
  for (const RawEntry& raw : entries) answers.push_back(collector.offer(toEntry(raw)));
  EXPECT_EQ(answers[answers.size() - 2], u"First file.txt");
  EXPECT_EQ(answers.back(), u"");
}

}  // namespace
}  // namespace flopex
