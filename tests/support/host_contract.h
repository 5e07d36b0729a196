#pragma once
// The contract every host keeps for the tree seams, one typed suite run
// against each of them: the POSIX host and the in-memory host in the Linux
// test binary, the Windows host in the Windows one. A caller relies on these
// answers whatever it runs on, so no host may answer otherwise.
//
// A harness type H gives the suite one host and an empty target directory:
//   AllHostSeams& host();                  the host under test
//   std::string target();                  the target's path, for openDirectory
//   void placeFile(name, text, readOnly);  a file of the user's in the target
//   bool placeHardLink(name, text, readOnly);  a file outside, also named in the target
//   bool removesReadOnlyLinkedNames();     can a read-only file's other name be removed?
//   bool placeSymlink(name, text);         a link in the target to a file outside
//   bool placeFifo(name);                  a FIFO in the target
//   std::optional<std::string> contents(name);  a plain file's bytes, else nothing
//   bool exists(name);                     an entry of any kind
//   bool readOnly(name);
//   std::optional<DosDateTime> modified(name);  local time, whole seconds
//   std::string outside();                 the outside file's bytes, read-only bit, time
// where name is a host name in the target (ASCII here) and the place*
// calls answer false where the host has no such thing. H::kName names it.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/dos_time.h"
#include "platform/host_services.h"

namespace flopex::testing {

inline std::span<const uint8_t> contractBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline bool sameLocalTime(const DosDateTime& a, const DosDateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

inline std::string describe(const DosDateTime& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
         std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

template <typename H>
class HostContractTest : public ::testing::Test {
 protected:
  Handle openTarget() {
    const Opened target = harness_.host().openDirectory(harness_.target());
    EXPECT_TRUE(target.ok()) << H::kName << ": the target cannot be opened";
    return target.handle;
  }
  // Creates (or replaces) the DOS name, writes the text, closes; false when
  // the create is refused.
  bool rewrite(Handle directory, const TargetName& name, std::string_view text) {
    AllHostSeams& host = harness_.host();
    const Opened file = host.createFile(directory, name);
    if (!file.ok()) return false;
    EXPECT_TRUE(host.write(file.handle, contractBytes(text))) << H::kName;
    EXPECT_TRUE(host.closeFile(file.handle)) << H::kName;
    return true;
  }

  H harness_;
};

TYPED_TEST_SUITE_P(HostContractTest);

// A new file takes its bytes, its entry's local date and time and its
// read-only bit; a date no calendar has is set as the nearest valid one.
TYPED_TEST_P(HostContractTest, NewFileTakesBytesTimeAndReadOnly) {
  auto& h = this->harness_;
  AllHostSeams& host = h.host();
  const Handle target = this->openTarget();
  const struct {
    const char* dosName;
    const char* hostName;
    uint16_t time, date;
    uint8_t attributes;
    DosDateTime expected;
  } cases[] = {
      // 2001-02-03 04:05:06
      {"DATED   .TXT", "DATED.TXT", (4 << 11) | (5 << 5) | 3, ((2001 - 1980) << 9) | (2 << 5) | 3, 0x20,
       {2001, 2, 3, 4, 5, 6}},
      // month 0, day 0, hour 25 taken as January 1st, 23:59:58
      {"ODD     .TXT", "ODD.TXT", (25 << 11) | (59 << 5) | 29, ((1999 - 1980) << 9), 0x01,
       {1999, 1, 1, 23, 59, 58}},
  };
  for (const auto& c : cases) {
    const Opened file = host.createFile(target, c.dosName);
    ASSERT_TRUE(file.ok()) << TypeParam::kName << " " << c.dosName;
    EXPECT_TRUE(host.write(file.handle, contractBytes("written"))) << TypeParam::kName;
    EXPECT_TRUE(host.setFileTime(file.handle, c.time, c.date)) << TypeParam::kName;
    EXPECT_TRUE(host.setFileAttributes(file.handle, c.attributes)) << TypeParam::kName;
    EXPECT_TRUE(host.closeFile(file.handle)) << TypeParam::kName;
    EXPECT_EQ(h.contents(c.hostName), "written") << TypeParam::kName << " " << c.hostName;
    EXPECT_EQ(h.readOnly(c.hostName), (c.attributes & 0x01) != 0) << TypeParam::kName << " " << c.hostName;
    const auto modified = h.modified(c.hostName);
    ASSERT_TRUE(modified.has_value()) << TypeParam::kName;
    EXPECT_TRUE(sameLocalTime(*modified, c.expected))
        << TypeParam::kName << " " << c.hostName << ": " << describe(*modified) << " for "
        << describe(c.expected);
    EXPECT_TRUE(host.entryExists(target, c.dosName)) << TypeParam::kName;
  }
  EXPECT_FALSE(host.entryExists(target, "MISSING .TXT")) << TypeParam::kName;
  host.closeDirectory(target);
}

// An existing plain file, writable or read-only, is replaced by createFile
// alone (no attribute is cleared first), and the new file starts writable.
TYPED_TEST_P(HostContractTest, PlainFileIsReplacedReadOnlyOrNot) {
  auto& h = this->harness_;
  h.placeFile("PLAIN.TXT", "user's plain", false);
  h.placeFile("LOCKED.TXT", "user's locked", true);
  const Handle target = this->openTarget();
  for (const char* name : {"PLAIN   .TXT", "LOCKED  .TXT"}) {
    EXPECT_TRUE(h.host().entryExists(target, name)) << TypeParam::kName << " " << name;
    EXPECT_TRUE(this->rewrite(target, name, "replaced")) << TypeParam::kName << " " << name;
  }
  for (const char* name : {"PLAIN.TXT", "LOCKED.TXT"}) {
    EXPECT_EQ(h.contents(name), "replaced") << TypeParam::kName << " " << name;
    EXPECT_FALSE(h.readOnly(name)) << TypeParam::kName << " " << name;
  }
  h.host().closeDirectory(target);
}

// A file that has another name outside the target keeps its bytes,
// read-only bit and time there; the name in the target gets the new bytes.
// A read-only one is replaced so only where the host can remove a name of
// a read-only file without touching its bit (POSIX; Windows 10 and later);
// elsewhere its create is refused, and nothing changes.
TYPED_TEST_P(HostContractTest, HardLinkedFileKeepsItsOtherName) {
  for (const bool readOnly : {false, true}) {
    TypeParam h;
    const std::string context = std::string(TypeParam::kName) + (readOnly ? ", read-only" : ", writable");
    if (!h.placeHardLink("LINKED.TXT", "outside bytes", readOnly)) GTEST_SKIP() << TypeParam::kName << " has no hard links";
    const std::string before = h.outside();
    const Opened target = h.host().openDirectory(h.target());
    ASSERT_TRUE(target.ok()) << context;
    EXPECT_TRUE(h.host().entryExists(target.handle, "LINKED  .TXT")) << context;
    const Opened file = h.host().createFile(target.handle, "LINKED  .TXT");
    if (!readOnly || h.removesReadOnlyLinkedNames()) {
      ASSERT_TRUE(file.ok()) << context;
      EXPECT_TRUE(h.host().write(file.handle, contractBytes("replaced"))) << context;
      EXPECT_TRUE(h.host().closeFile(file.handle)) << context;
      EXPECT_EQ(h.contents("LINKED.TXT"), "replaced") << context;
    } else {
      EXPECT_FALSE(file.ok()) << context;
      EXPECT_EQ(file.error, DosError::AccessDenied) << context;
      EXPECT_EQ(h.contents("LINKED.TXT"), "outside bytes") << context;
    }
    EXPECT_EQ(h.outside(), before) << context;
    h.host().closeDirectory(target.handle);
  }
}

// Neither a symbolic link nor a FIFO nor a directory is replaced or
// written through: the create is refused and the entry stays as it was.
TYPED_TEST_P(HostContractTest, LinkFifoAndDirectoryAreRefused) {
  auto& h = this->harness_;
  const bool link = h.placeSymlink("LINK.TXT", "outside bytes");
  const bool fifo = h.placeFifo("FIFO.TXT");
  const std::string before = h.outside();
  AllHostSeams& host = h.host();
  const Handle target = this->openTarget();
  const Opened made = host.makeDirectory(target, "DIR     .TXT");
  ASSERT_TRUE(made.ok()) << TypeParam::kName;
  host.closeDirectory(made.handle);
  struct Case {
    bool placed;
    const char* dosName;
    const char* hostName;
  };
  for (const Case c : {Case{link, "LINK    .TXT", "LINK.TXT"}, Case{fifo, "FIFO    .TXT", "FIFO.TXT"},
                       Case{true, "DIR     .TXT", "DIR.TXT"}}) {
    if (!c.placed) continue;
    EXPECT_TRUE(host.entryExists(target, c.dosName)) << TypeParam::kName << " " << c.hostName;
    const Opened file = host.createFile(target, c.dosName);
    EXPECT_FALSE(file.ok()) << TypeParam::kName << " " << c.hostName;
    if (file.ok()) host.closeFile(file.handle);
    EXPECT_TRUE(h.exists(c.hostName)) << TypeParam::kName << " " << c.hostName;
    EXPECT_EQ(h.contents(c.hostName), std::nullopt) << TypeParam::kName << " " << c.hostName;
  }
  EXPECT_EQ(h.outside(), before) << TypeParam::kName;
  host.closeDirectory(target);
}

// Names that are not one component of the directory are refused by every
// host: nothing is made, nothing is said to exist.
TYPED_TEST_P(HostContractTest, NamesThatAreNoComponentAreRefused) {
  auto& h = this->harness_;
  AllHostSeams& host = h.host();
  const Handle target = this->openTarget();
  const TargetName refused[] = {"..      .   ", ".       .   ", "A/B     .TXT", "A\\B     .TXT",
                                "A:B     .TXT", TargetName::hostText(".."), TargetName::hostText("a/b"),
                                TargetName::hostText(std::string("a\0b", 3)), TargetName::hostText("")};
  for (const TargetName& name : refused) {
    const Opened file = host.createFile(target, name);
    EXPECT_FALSE(file.ok()) << TypeParam::kName << " " << name.text();
    EXPECT_EQ(file.error, DosError::AccessDenied) << TypeParam::kName << " " << name.text();
    EXPECT_FALSE(host.makeDirectory(target, name).ok()) << TypeParam::kName << " " << name.text();
    EXPECT_FALSE(host.enterDirectory(target, name).ok()) << TypeParam::kName << " " << name.text();
    EXPECT_FALSE(host.entryExists(target, name)) << TypeParam::kName << " " << name.text();
  }
  EXPECT_FALSE(h.exists("A")) << TypeParam::kName;
  EXPECT_FALSE(h.exists("B.TXT")) << TypeParam::kName;
  host.closeDirectory(target);
}

// Free space is what the target's file system has, never negative but for
// -1 (unknown), never above 2,147,483,647; writing takes from it.
TYPED_TEST_P(HostContractTest, FreeSpaceIsCappedAndNeverNegative) {
  auto& h = this->harness_;
  AllHostSeams& host = h.host();
  const Handle target = this->openTarget();
  const int32_t free = host.freeSpace(target);
  EXPECT_GE(free, -1) << TypeParam::kName;
  EXPECT_LE(free, kMostFreeSpace) << TypeParam::kName;
  EXPECT_NE(free, 0) << TypeParam::kName << ": a target with room says it has none";
  host.closeDirectory(target);
}

// A directory made in the target can be entered, holds what is made in it,
// and takes its entry's date.
TYPED_TEST_P(HostContractTest, DirectoriesAreMadeEnteredAndDated) {
  auto& h = this->harness_;
  AllHostSeams& host = h.host();
  const Handle target = this->openTarget();
  const Opened made = host.makeDirectory(target, "SUB     .   ");
  ASSERT_TRUE(made.ok()) << TypeParam::kName;
  EXPECT_TRUE(this->rewrite(made.handle, "INNER   .TXT", "inner")) << TypeParam::kName;
  // 2002-03-04 05:06:08
  EXPECT_TRUE(host.setDirectoryTime(made.handle, (5 << 11) | (6 << 5) | 4, ((2002 - 1980) << 9) | (3 << 5) | 4))
      << TypeParam::kName;
  EXPECT_TRUE(host.closeDirectory(made.handle)) << TypeParam::kName;
  const Opened entered = host.enterDirectory(target, "SUB     .   ");
  ASSERT_TRUE(entered.ok()) << TypeParam::kName;
  EXPECT_TRUE(host.entryExists(entered.handle, "INNER   .TXT")) << TypeParam::kName;
  EXPECT_TRUE(host.closeDirectory(entered.handle)) << TypeParam::kName;
  EXPECT_EQ(h.contents("SUB/INNER.TXT"), "inner") << TypeParam::kName;
  const auto modified = h.modified("SUB");
  ASSERT_TRUE(modified.has_value()) << TypeParam::kName;
  EXPECT_TRUE(sameLocalTime(*modified, {2002, 3, 4, 5, 6, 8})) << TypeParam::kName << ": " << describe(*modified);
  host.closeDirectory(target);
}

REGISTER_TYPED_TEST_SUITE_P(HostContractTest, NewFileTakesBytesTimeAndReadOnly, PlainFileIsReplacedReadOnlyOrNot,
                            HardLinkedFileKeepsItsOtherName, LinkFifoAndDirectoryAreRefused,
                            NamesThatAreNoComponentAreRefused, FreeSpaceIsCappedAndNeverNegative,
                            DirectoriesAreMadeEnteredAndDated);

}  // namespace flopex::testing
