// Deleted entries as the finder takes them from a directory: which entries
// are deleted, and the first byte and long name that deleted fragments give
// back, on entries built byte by byte and deleted as DOS deletes them.

#include "core/deleted_entries.h"

#include <gtest/gtest.h>

#include "tests/support/long_name_entries.h"

namespace flopex {
namespace {

using testing::RawEntry;

// Directory entries are built as raw 32-byte records, marked deleted, and offered one by one to a
// single DeletedEntryFinder, which reports deleted files and directories. Order matters: long-name
// fragments count only for the short entry right after them, so the helpers keep the vector's
// order and the cases break it on purpose. The first test checks the restored name bytes and long
// name, the second which entries are reported, and the third what each offer returns.
DirectoryEntry toEntry(const RawEntry& raw) { return DirectoryEntry::at(ByteView(raw), 0); }

// DOS deletes an entry and its fragments by writing E5h over their first byte.
std::vector<RawEntry> deleted(std::vector<RawEntry> entries) {
  // Fragments lose their sequence number here too, so the finder can't rely on it to put them in
  // order.
  for (RawEntry& e : entries) e[0] = 0xE5;
  return entries;
}

std::vector<DeletedEntry> findIn(const std::vector<RawEntry>& entries) {
  // One finder sees the whole directory, because it must remember the fragments when their short
  // entry arrives.
  DeletedEntryFinder finder;
  for (const RawEntry& raw : entries) finder.offer(toEntry(raw));
  return finder.found();
}

struct NameCase {
  const char* what;
  std::vector<RawEntry> entries;  // the directory, the deleted entry last
  // Name and extension fields joined, padding included. It starts with an underscore where the
  // lost byte can't be proved.
  std::string restored;           // its 11 name bytes
  std::u16string longName;
};

TEST(DeletedEntriesTest, FirstByteFromTheDeletedLongNameOrUnderscore) {
  // 26 characters fill two fragments of 13 exactly, leaving no room for a terminator or padding.
  const std::u16string twoFragments = u"A name of twenty-six chars";
  std::vector<RawEntry> liveFragments = testing::longNamedEntry(u"report.doc", "REPORT  DOC");
  // Only the short entry at the back is deleted; the fragment keeps its sequence byte and so
  // counts as live.
  liveFragments.back()[0] = 0xE5;
  std::vector<RawEntry> strayBetween =
      deleted(testing::longNamedEntry(u"report.doc", "REPORT  DOC"));
  // The live entry lands between the fragment and its short entry and breaks the link. Being live,
  // it adds nothing to the result.
  strayBetween.insert(strayBetween.end() - 1, testing::shortEntry("OTHER   TXT"));
  std::vector<RawEntry> wrongChecksum =
      deleted(testing::longNamedEntry(u"report.doc", "REPORT  DOC"));
  // Byte 13 of a fragment holds the checksum of the 11 short-name bytes.
  wrongChecksum[0][13] ^= 0x01;
  // The long name's first letter, upper-cased, is tried as the lost byte and accepted only if the
  // checksum then agrees. For "xray.txt" over ZRAY the candidate is X, but the stored checksum was
  // made with Z, so the result is _RAY and the long name is dropped as well.
  const NameCase cases[] = {
      {"long name, upper-cased first letter",
       deleted(testing::longNamedEntry(u"report 2023.doc", "REPORT~1DOC")), "REPORT~1DOC",
       u"report 2023.doc"},
      {"two fragments", deleted(testing::longNamedEntry(twoFragments, "ANAMEO~1   ")),
       "ANAMEO~1   ", twoFragments},
      {"a digit", deleted(testing::longNamedEntry(u"2023 notes.txt", "2023NO~1TXT")), "2023NO~1TXT",
       u"2023 notes.txt"},
      {"a sign DOS allows", deleted(testing::longNamedEntry(u"~tmp file", "~TMPFI~1   ")),
       "~TMPFI~1   ", u"~tmp file"},
      {"no long name", deleted({testing::shortEntry("GONE    TXT")}), "_ONE    TXT", u""},
      {"a dot cannot stand in an 8.3 name",
       deleted(testing::longNamedEntry(u".profile", "PROFIL~1   ")), "_ROFIL~1   ", u""},
      {"a letter beyond ASCII",
       deleted(testing::longNamedEntry(u"\u00e9t\u00e9.txt", "ETE~1   TXT")), "_TE~1   TXT", u""},
      {"first letter that makes another checksum",
       deleted(testing::longNamedEntry(u"xray.txt", "ZRAY    TXT")), "_RAY    TXT", u""},
      {"checksum damaged", wrongChecksum, "_EPORT  DOC", u""},
      {"live fragments belong to no deleted entry", liveFragments, "_EPORT  DOC", u""},
      {"another entry between", strayBetween, "_EPORT  DOC", u""},
  };
  for (const NameCase& c : cases) {
    const std::vector<DeletedEntry> found = findIn(c.entries);
    ASSERT_EQ(found.size(), 1u) << c.what;
    EXPECT_EQ(found[0].entry.nameField() + found[0].entry.extensionField(), c.restored) << c.what;
    EXPECT_EQ(found[0].longName, c.longName) << c.what;
  }
}

TEST(DeletedEntriesTest, OnlyE5hFilesAndDirectoriesAreDeleted) {
  RawEntry e5Name = testing::shortEntry("XBC     TXT");
  e5Name[0] = 0x05;  // a live name whose first byte is E5h
  // The deleted volume label (08h) and the entry starting with 00h must not be reported, which
  // leaves SUB and FILE. Attribute 21h is read-only plus archive.
  const std::vector<RawEntry> directory = {
      testing::shortEntry("LIVE    TXT"),
      e5Name,
      deleted({testing::shortEntry("LABEL      ", 0x08)})[0],
      deleted({testing::shortEntry("SUB        ", 0x10)})[0],
      deleted({testing::shortEntry("FILE    TXT", 0x21)})[0],
      testing::shortEntry(std::string(11, '\0')),
  };
  EXPECT_FALSE(isDeletedEntry(toEntry(directory[0])));
  EXPECT_FALSE(isDeletedEntry(toEntry(directory[1])));
  EXPECT_TRUE(isDeletedEntry(toEntry(directory[4])));
  const std::vector<DeletedEntry> found = findIn(directory);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].entry.dosName(), "_UB     .   ");
  EXPECT_TRUE(found[0].entry.isSubdirectory());
  EXPECT_EQ(found[1].entry.dosName(), "_ILE    .TXT");
  // Everything but the first byte is kept: attributes included.
  EXPECT_EQ(found[1].entry.attributes(), 0x21);
}

TEST(DeletedEntriesTest, OfferAnswersTheEntryItFound) {
  DeletedEntryFinder finder;
  const std::vector<RawEntry> entries =
      deleted(testing::longNamedEntry(u"notes.txt", "NOTES   TXT"));
  // Nine characters need one fragment, so entries[0] is the fragment, which yields nothing by
  // itself, and entries[1] the short entry that completes the find.
  EXPECT_EQ(finder.offer(toEntry(entries[0])), nullptr);
  const DeletedEntry* answer = finder.offer(toEntry(entries[1]));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->longName, u"notes.txt");
  EXPECT_EQ(finder.offer(toEntry(testing::shortEntry("LIVE    TXT"))), nullptr);
}

}  // namespace
}  // namespace flopex
