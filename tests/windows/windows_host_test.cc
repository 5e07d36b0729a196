// The Windows host on a real file system (Wine's, when cross-built): the
// tree being written, long paths, refused names, attributes, dates, links
// and paths.

#include <gtest/gtest.h>

#include "dos/dos_names.h"
#include "platform/windows/windows_host.h"
#include "tests/windows/windows_scratch.h"

namespace flopex {
namespace {

// A view without a copy: the text must outlive the call, as string literals do. The closing NUL is
// not included.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class WindowsServicesTest : public ::testing::Test {
 protected:
  // Each call opens another handle, which the test closes with closeDirectory. EXPECT is used
  // because a fatal ASSERT can only stand in a function that returns void.
  Handle openScratch() {
    const Opened root = dos_.openDirectory(scratch_.utf8());
    EXPECT_TRUE(root.ok());
    return root.handle;
  }
  // Also replaces a file that already has the name, which several tests rely on. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  void writeNew(Handle directory, const TargetName& name, std::string_view text) {
    const Opened file = dos_.createFile(directory, name);
    ASSERT_TRUE(file.ok()) << name.text();
    EXPECT_TRUE(dos_.write(file.handle, bytesOf(text)));
    EXPECT_TRUE(dos_.close(file.handle));
  }

  // Declared before dos_, so the host is destroyed before the directory it worked in.
  ScratchDirectory scratch_;
  WindowsHost dos_;
};

bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Only Wine's ntdll exports this function.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(WindowsServicesTest, DeepTreesPassTheOldPathLimit) {
  // Wine cannot tell where a handle beyond 260 characters is, so every
  // entry there is refused (nothing is written where it cannot be checked).
  if (runningUnderWine()) GTEST_SKIP() << "Wine's GetFinalPathNameByHandleW stops at 260 characters";
  Handle directory = openScratch();
  // Every level's handle stays open to the end, the root's included, which makes 41.
  std::vector<Handle> held{directory};
  std::wstring relative;
  for (int level = 0; level < 40; ++level) {
    // Names are given in the diskette's form: eight characters, a dot and three more, padded with
    // blanks.
    const Opened made = dos_.makeDirectory(directory, "DIRECTRY.   ");
    ASSERT_TRUE(made.ok()) << "level " << level;
    directory = made.handle;
    held.push_back(directory);
    relative += L"DIRECTRY\\";
  }
  // Checks the test itself: 40 levels of 9 characters make 360, so the path is beyond 260 wherever
  // the scratch directory lies.
  ASSERT_GT(scratch_.at(relative).size(), 360u);
  writeNew(directory, "DEEP    .TXT", "at the bottom");
  EXPECT_EQ(readWhole(scratch_.at(relative + L"DEEP.TXT")), "at the bottom");
  // Deepest first, so no directory is closed before the ones inside it.
  for (auto it = held.rbegin(); it != held.rend(); ++it) EXPECT_TRUE(dos_.closeDirectory(*it));
}

// Covers device names with and without an extension, a trailing dot that Windows would drop, a
// wildcard, a control character and the parent directory. Each must be refused both as a file and
// as a directory.
TEST_F(WindowsServicesTest, RefusedNamesCreateNothing) {
  const Handle root = openScratch();
  // The literal with \x01 is split because B is a hex digit and would otherwise be read as part of
  // the escape.
  for (const char* name : {"CON     .   ", "NUL     .TXT", "COM1    .   ", "AB.     .   ", "A*B     .TXT",
                           "A\x01" "B     .TXT", "..      .   "}) {
    const Opened file = dos_.createFile(root, name);
    EXPECT_FALSE(file.ok()) << name;
    EXPECT_EQ(file.error, DosError::AccessDenied) << name;
    EXPECT_FALSE(dos_.makeDirectory(root, name).ok()) << name;
    EXPECT_FALSE(dos_.entryExists(root, name)) << name;
  }
  // Lists the directory with Win32 calls instead of the host's own, so the check does not depend
  // on the code being tested.
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW((scratch_.at(L"*")).c_str(), &entry);
  int entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Every directory but a drive's root lists these two, even when empty.
      if (name != L"." && name != L"..") ++entries;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  EXPECT_EQ(entries, 0);
  dos_.closeDirectory(root);
}

TEST_F(WindowsServicesTest, NamesFromTheDisketteFollowTheCodePage) {
  const Handle root = openScratch();
  // Padding counts bytes, not characters: the two GBK characters take four bytes, so four blanks
  // complete the eight.
  writeNew(root, TargetName("\xD5\xB9\xBF\xAA    .TXT", CodePage::Gbk), "gbk");  // 展开.TXT
  // Byte 0xE1 is U+00DF in code page 437. The literal is split because the E that follows is a hex
  // digit.
  writeNew(root, TargetName("\xE1" "ETA    .TXT", CodePage::Cp437), "cp437");  // ßETA.TXT
  EXPECT_EQ(readWhole(scratch_.at(L"\x5C55\x5F00.TXT")), "gbk");
  EXPECT_EQ(readWhole(scratch_.at(L"\x00DF" L"ETA.TXT")), "cp437");
  dos_.closeDirectory(root);
}

TEST_F(WindowsServicesTest, ReadOnlyIsNativeAndTheFileIsReplacedWhole) {
  const Handle root = openScratch();
  const Opened file = dos_.createFile(root, "LOCKED  .TXT");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(dos_.write(file.handle, bytesOf("kept")));
  // The attribute is set through the handle while the file is still open, and must hold after the
  // close.
  dos_.setFileAttributes(file.handle, 0x01);
  ASSERT_TRUE(dos_.close(file.handle));
  EXPECT_NE(GetFileAttributesW(scratch_.at(L"LOCKED.TXT").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // A read-only file of one name, consented to, is replaced by a new one
  // that starts writable; the caller clears nothing first.
  writeNew(root, "LOCKED  .TXT", "new");
  // The new text is shorter than the old on purpose of the check: writing over "kept" without
  // truncating would leave "newt".
  EXPECT_EQ(readWhole(scratch_.at(L"LOCKED.TXT")), "new");
  EXPECT_EQ(GetFileAttributesW(scratch_.at(L"LOCKED.TXT").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  dos_.closeDirectory(root);
}

// The DOS bits are 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory and 0x20 archive. So
// 0x27 asks a file for all four settable ones, while 0x17 on a directory must come out as hidden
// and system, without its read-only bit.
TEST_F(WindowsServicesTest, HiddenSystemAndArchiveAreNative) {
  const Handle root = openScratch();
  struct Case {
    const char* name;
    bool directory;
    uint8_t dos;
    DWORD wanted;
  };
  const Case cases[] = {
      {"HIDDEN  .TXT", false, 0x02, FILE_ATTRIBUTE_HIDDEN},
      {"SYSTEM  .TXT", false, 0x04, FILE_ATTRIBUTE_SYSTEM},
      {"ALL     .TXT", false, 0x27, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      // A directory takes hidden and system only, never read-only.
      {"HIDDIR  .   ", true, 0x12, FILE_ATTRIBUTE_HIDDEN},
      {"SYSDIR  .   ", true, 0x14, FILE_ATTRIBUTE_SYSTEM},
      {"BOTH    .   ", true, 0x17, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"PLAIN   .   ", true, 0x10, 0},
  };
  // Archive is not compared, because Windows sets it on new files by itself: HIDDEN.TXT may carry
  // it although 0x02 does not ask for it.
  constexpr DWORD kBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const Case& c : cases) {
    if (c.directory) {
      const Opened made = dos_.makeDirectory(root, c.name);
      ASSERT_TRUE(made.ok()) << c.name;
      dos_.setDirectoryAttributes(made.handle, c.dos);
      ASSERT_TRUE(dos_.closeDirectory(made.handle));
    } else {
      const Opened file = dos_.createFile(root, c.name);
      ASSERT_TRUE(file.ok()) << c.name;
      EXPECT_TRUE(dos_.setFileAttributes(file.handle, c.dos)) << c.name;
      ASSERT_TRUE(dos_.close(file.handle));
    }
    // The padded name has to become the name on disk, as "HIDDEN  .TXT" does HIDDEN.TXT.
    const std::wstring name = utf8ToUtf16(trimmedDosName(c.name));
    const DWORD attributes = GetFileAttributesW(scratch_.at(name).c_str());
    // The failure value has every bit set and would otherwise look like a file with all the
    // attributes.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << c.name;
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.directory) << c.name;
    EXPECT_EQ(attributes & kBits, c.wanted & kBits) << c.name;
  }
  dos_.closeDirectory(root);
}

// Both names share one file at first. Writing into it in place would change SECOND.TXT too, so the
// host has to put a new file under FIRST.TXT and leave the old one to the other name.
TEST_F(WindowsServicesTest, AFileWithOtherLinksKeepsItsBytesThere) {
  const Handle root = openScratch();
  writeNew(root, "FIRST   .TXT", "shared");
  ASSERT_TRUE(CreateHardLinkW(scratch_.at(L"SECOND.TXT").c_str(), scratch_.at(L"FIRST.TXT").c_str(), nullptr));
  writeNew(root, "FIRST   .TXT", "replaced");
  EXPECT_EQ(readWhole(scratch_.at(L"FIRST.TXT")), "replaced");
  EXPECT_EQ(readWhole(scratch_.at(L"SECOND.TXT")), "shared");
  dos_.closeDirectory(root);
}

// The entries a pattern path matches.
int entriesMatching(const std::wstring& pattern) {
  WIN32_FIND_DATAW entry{};
  int count = 0;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  // The search also fails when nothing matches, so that case counts as 0.
  if (search == INVALID_HANDLE_VALUE) return 0;
  // FindFirstFileW has already delivered one entry, so it is counted before the next is asked for.
  do ++count;
  while (FindNextFileW(search, &entry));
  FindClose(search);
  return count;
}

// The plain image goes in place only where nothing stands, or over the
// file consented to; something else under the name is never replaced.
TEST_F(WindowsServicesTest, TemporaryOutputReplacesOnlyWithConsent) {
  // Takes the path of the output file, not of its directory; the handle then stands for the name
  // OUT.IMA in the held directory.
  const Opened held = dos_.holdOutputDirectory(scratch_.utf8() + "\\OUT.IMA");
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(dos_.outputEntry(held.handle).kind, OutputEntry::Kind::None);
  const Opened temporary = dos_.createTemporaryFile(held.handle);
  ASSERT_TRUE(temporary.ok());
  EXPECT_TRUE(dos_.write(temporary.handle, bytesOf("plain image")));
  const Handle root = openScratch();
  // The name was free when first looked at and is taken now, as if another program had created the
  // file in between.
  writeNew(root, "OUT     .IMA", "theirs");
  // nullopt consents to replacing nothing. A refused commit leaves the temporary file usable, and
  // the same handle is tried twice more below.
  EXPECT_EQ(dos_.commitTemporaryFile(temporary.handle, std::nullopt), CommitResult::NameTaken);
  EXPECT_EQ(readWhole(scratch_.at(L"OUT.IMA")), "theirs");
  const OutputEntry theirs = dos_.outputEntry(held.handle);
  EXPECT_EQ(theirs.kind, OutputEntry::Kind::PlainFile);
  ASSERT_TRUE(theirs.identity.has_value());
  FileIdentity other = *theirs.identity;
  // One step away is the identity of a different file: consent given for one file must not cover
  // another that took its name.
  ++other.inode;
  EXPECT_EQ(dos_.commitTemporaryFile(temporary.handle, other), CommitResult::NameTaken);
  EXPECT_EQ(readWhole(scratch_.at(L"OUT.IMA")), "theirs");
  // Only the identity of the file that stands there now lets the commit through.
  EXPECT_EQ(dos_.commitTemporaryFile(temporary.handle, theirs.identity), CommitResult::Committed);
  EXPECT_EQ(readWhole(scratch_.at(L"OUT.IMA")), "plain image");
  // The commit must leave no temporary name behind.
  EXPECT_EQ(entriesMatching(scratch_.at(L".flopex-*")), 0);
  dos_.releaseOutputDirectory(held.handle);
  dos_.closeDirectory(root);
}

// The temporary file is marked for deletion while it is written: a run
// that dies with its handle open (Ctrl+C, Ctrl+Break, the console closed)
// leaves nothing. Closing the handle stands for that here.
TEST_F(WindowsServicesTest, TemporaryFileGoesWithItsHandle) {
  const Opened held = dos_.holdOutputDirectory(scratch_.utf8() + "\\OUT.IMA");
  ASSERT_TRUE(held.ok());
  const Opened temporary = dos_.createTemporaryFile(held.handle);
  ASSERT_TRUE(temporary.ok());
  EXPECT_TRUE(dos_.write(temporary.handle, bytesOf("half an image")));
  // The file is visible under its temporary name while it is open, so the 0 after the close shows
  // a removal and not a file that never appeared.
  EXPECT_EQ(entriesMatching(scratch_.at(L".flopex-*")), 1);
  EXPECT_TRUE(dos_.close(temporary.handle));
  EXPECT_EQ(entriesMatching(scratch_.at(L".flopex-*")), 0);
  dos_.releaseOutputDirectory(held.handle);
}

// DOS packs the hour, minute and half the seconds into the time, and years since 1980, month and
// day into the date. The first case is valid: 28 gives 56 seconds and 15 gives 1995. In the
// second, 25:63:62 is cut to 23:59:59, and month 0 and day 0 become 1. In the third, April 31
// becomes April 30.
TEST_F(WindowsServicesTest, DatesAreLocalTimeWithInvalidFieldsMadeValid) {
  const Handle root = openScratch();
  struct Case {
    uint16_t time, date;
    WORD year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {(12 << 11) | (34 << 5) | 28, (15 << 9) | (7 << 5) | 7, 1995, 7, 7, 12, 34, 56},
      {(25 << 11) | (63 << 5) | 31, (16 << 9) | (0 << 5) | 0, 1996, 1, 1, 23, 59, 59},
      {0, (24 << 9) | (4 << 5) | 31, 2004, 4, 30, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each round creates the same name again, so the date of the round before must be replaced.
    const Opened file = dos_.createFile(root, "DATED   .TXT");
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(dos_.setFileTime(file.handle, c.time, c.date));
    ASSERT_TRUE(dos_.close(file.handle));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(scratch_.at(L"DATED.TXT").c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME universal{}, local{};
    // The file system's time is universal and has to be turned into local time before it can be
    // compared with the fields.
    ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &universal));
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local));
    EXPECT_EQ(local.wYear, c.year);
    EXPECT_EQ(local.wMonth, c.month);
    EXPECT_EQ(local.wDay, c.day);
    EXPECT_EQ(local.wHour, c.hour);
    EXPECT_EQ(local.wMinute, c.minute);
    EXPECT_EQ(local.wSecond, c.second);
  }
  dos_.closeDirectory(root);
}

TEST_F(WindowsServicesTest, PathsSearchAndLabels) {
  const Handle root = openScratch();
  // B is created before A, so the expected list below does not simply repeat the order of
  // creation.
  writeNew(root, "B       .IMG", "b");
  writeNew(root, "A       .IMG", "a");
  writeNew(root, "NOTE    .TXT", "n");
  // A directory whose name fits *.img: findFiles must leave it out, and it is also missing from
  // the count of three for *.*.
  const Opened made = dos_.makeDirectory(root, "DIR     .IMG");
  ASSERT_TRUE(made.ok());
  dos_.closeDirectory(made.handle);
  const std::string base = scratch_.utf8();
  EXPECT_EQ(dos_.findFiles(base + "\\*.img"), (std::vector<std::string>{"A.IMG", "B.IMG"}));
  EXPECT_EQ(dos_.findFiles(base + "/*.*").size(), 3u);
  // SUB does not exist, so the ".." has to be resolved in the text of the path, without visiting
  // the directory.
  const auto full = dos_.fullPath(base + "\\SUB\\..\\x");
  ASSERT_TRUE(full.has_value());
  // What does not exist stays as typed; what exists is spelt as found.
  EXPECT_EQ(full->substr(full->size() - 2), "\\x");
  // The result is absolute and starts with a drive letter.
  EXPECT_EQ((*full)[1], ':');
  const auto found = dos_.fullPath(base + "/sub/../a.img");
  ASSERT_TRUE(found.has_value());
  // Forward slashes become backslashes, and a.img takes the spelling it has on disk.
  EXPECT_EQ(*found, base + "\\A.IMG");
  EXPECT_TRUE(dos_.directoryExists(base));
  EXPECT_FALSE(dos_.directoryExists(base + "\\A.IMG"));
  // "/O" is an option on Windows, whatever stands in a drive's root.
  EXPECT_FALSE(dos_.hostPathExists("/O"));
  // Only a diskette's root ever gets a label.
  EXPECT_FALSE(dos_.writeDriveLabel(root, "NEW LABEL  ", CodePage::Cp437));
  EXPECT_GT(dos_.freeSpace(root), 0);
  dos_.closeDirectory(root);
}

}  // namespace
}  // namespace flopex
