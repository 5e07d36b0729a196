// The DOS services on this host: paths, case, names, files and directories.

#include "platform/posix/posix_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace flopex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void touch(const fs::path& path, const std::string& contents = "x") {
  std::ofstream(path, std::ios::binary) << contents;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a test body with the working directory changed, and restores it.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(PosixServicesTest, PathsResolveCaseInsensitivelyPreferringTheExactName) {
  TempDir dir;
  fs::create_directory(dir.path() / "Images");
  touch(dir.path() / "Images" / "disk1.img", "lower");
  touch(dir.path() / "Images" / "Disk2.IMG", "mixed");
  touch(dir.path() / "Images" / "disk2.img", "lower2");  // "Disk2.IMG" < "disk2.img"
  touch(dir.path() / "Images" / "DISK3.IMG", "exact");
  touch(dir.path() / "Images" / "disk3.img", "other");
  PosixHost dos;
  const std::string base = "C:" + dir.path().string();
  struct Case {
    std::string path;
    std::string contents;  // "" : cannot be opened
  };
  const Case cases[] = {
      {base + "\\IMAGES\\DISK1.IMG", "lower"},
      {base + "/images/disk1.IMG", "lower"},
      {base + "\\IMAGES\\DISK2.IMG", "mixed"},  // first match in byte order
      {base + "\\IMAGES\\DISK3.IMG", "exact"},  // the exact name wins
      {"c:" + dir.path().string() + "\\IMAGES\\DISK1.IMG", "lower"},
      {"D:" + dir.path().string() + "\\IMAGES\\DISK1.IMG", ""},  // the only drive is C:
      {base + "\\IMAGES", ""},                                   // a directory is no image
      {base + "\\IMAGES\\MISSING", ""},
  };
  for (const Case& c : cases) {
    const Opened opened = dos.openRead(c.path);
    EXPECT_EQ(opened.ok(), !c.contents.empty()) << c.path;
    if (!opened.ok()) continue;
    std::string got(static_cast<size_t>(dos.fileSize(opened.handle)), '\0');
    EXPECT_TRUE(dos.read(opened.handle, std::span(reinterpret_cast<uint8_t*>(got.data()), got.size())));
    EXPECT_EQ(got, c.contents) << c.path;
    dos.close(opened.handle);
  }
  EXPECT_EQ(dos.openRead("D:\\X").error, DosError::InvalidDrive);
}

TEST(PosixServicesTest, FullPathsAndACaseSiblingOfTheWorkingDirectory) {
  TempDir dir;
  fs::create_directories(dir.path() / "Work" / "sub");
  fs::create_directories(dir.path() / "WORK");
  InDirectory inside(dir.path() / "Work");
  PosixHost dos;
  // Components that name an entry are spelt as the host spells them, the
  // others as typed.
  std::string work = "C:";
  for (char c : dir.path().string() + "/Work") work += c == '/' ? '\\' : c;
  const std::string expected = work + "\\out";
  EXPECT_EQ(dos.fullPath("out"), expected);
  EXPECT_EQ(dos.fullPath("sub\\..\\.\\out\\"), expected);
  EXPECT_EQ(dos.fullPath("SUB\\New"), work + "\\sub\\New");
  EXPECT_EQ(dos.fullPath("C:\\"), "C:\\");
  EXPECT_EQ(dos.fullPath("/a/../../b"), "C:\\b");
  EXPECT_FALSE(dos.fullPath("A:\\X").has_value());
  // The full form of the working directory leads back to it, not to its
  // sibling that differs only in case.
  ASSERT_TRUE(dos.makeDirectoryPath(*dos.fullPath("OUT")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "Work" / "OUT"));
  EXPECT_FALSE(fs::exists(dir.path() / "WORK" / "OUT"));
}

TEST(PosixServicesTest, ImagesNeverBlockAndOnlyRegularFilesOpen) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  PosixHost dos;
  EXPECT_FALSE(dos.openRead((dir.path() / "fifo").string()).ok());  // returns at once
  EXPECT_FALSE(dos.openRead("/dev/null").ok());                      // a character device
}

TEST(PosixServicesTest, EntriesAreOneSafeComponentAndNeverFollowLinks) {
  TempDir dir;
  fs::create_directory(dir.path() / "out");
  touch(dir.path() / "secret", "keep");
  fs::create_symlink(dir.path() / "secret", dir.path() / "out" / "LINK.TXT");
  fs::create_directory_symlink(dir.path(), dir.path() / "out" / "UP");
  ASSERT_EQ(mkfifo((dir.path() / "out" / "PIPE").c_str(), 0600), 0);
  touch(dir.path() / "out" / "readme.txt", "old contents");
  PosixHost dos;
  const Opened out = dos.openDirectory((dir.path() / "out").string());
  ASSERT_TRUE(out.ok());
  for (const char* name : {"..      .   ", ".       .   ", "        .   ", "A/B     .   ",
                           "A\\B     .   ", "C:      .   ", "LINK    .TXT", "PIPE    .   "}) {
    EXPECT_FALSE(dos.createFile(out.handle, name).ok()) << name;
  }
  EXPECT_FALSE(dos.enterDirectory(out.handle, "UP      .   ").ok());
  EXPECT_FALSE(dos.enterDirectory(out.handle, "..      .   ").ok());
  EXPECT_EQ(slurp(dir.path() / "secret"), "keep");
  // An existing file is found ignoring case and replaced, not doubled.
  const Opened file = dos.createFile(out.handle, "README  .TXT");
  ASSERT_TRUE(file.ok());
  const uint8_t data[] = {'n', 'e', 'w'};
  EXPECT_TRUE(dos.write(file.handle, data));
  EXPECT_TRUE(dos.setFileAttributes(file.handle, 0x01));
  EXPECT_TRUE(dos.close(file.handle));
  EXPECT_EQ(slurp(dir.path() / "out" / "readme.txt"), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "README.TXT"));
  struct stat info{};
  ASSERT_EQ(stat((dir.path() / "out" / "readme.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  // The existing inode is never changed (it may have names outside the
  // tree): the read-only file is replaced by a new one when rewritten.
  ASSERT_EQ(stat((dir.path() / "out" / "readme.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  const Opened again = dos.createFile(out.handle, "README  .TXT");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(dos.close(again.handle));
  ASSERT_EQ(stat((dir.path() / "out" / "readme.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
  dos.closeDirectory(out.handle);
}

// The read-only bit takes the write bits from the mode the umask gave the
// file; a writable file gets its owner's write bit even where the umask
// withholds it. Two files of each kind in one directory: the later ones
// are made after the directory's first file was looked at.
TEST(PosixServicesTest, AttributesStartFromTheModeTheUmaskGave) {
  struct Case {
    mode_t umask;
    mode_t writable;
    mode_t readOnly;
  };
  for (const Case& c : {Case{0022, 0644, 0444}, Case{0027, 0640, 0440}, Case{0277, 0600, 0400}}) {
    TempDir dir;
    const mode_t before = umask(c.umask);
    PosixHost dos;
    const Opened out = dos.openDirectory(dir.path().string());
    ASSERT_TRUE(out.ok());
    const std::pair<const char*, uint8_t> files[] = {
        {"W1      .TXT", 0x00}, {"R1      .TXT", 0x01}, {"W2      .TXT", 0x20}, {"R2      .TXT", 0x21}};
    for (const auto& [name, attributes] : files) {
      const Opened file = dos.createFile(out.handle, name);
      ASSERT_TRUE(file.ok()) << name;
      EXPECT_TRUE(dos.setFileAttributes(file.handle, attributes)) << name;
      EXPECT_TRUE(dos.close(file.handle));
    }
    dos.closeDirectory(out.handle);
    umask(before);
    for (const auto& [name, attributes] : files) {
      const std::string host = std::string(name).substr(0, 2) + ".TXT";
      struct stat info{};
      ASSERT_EQ(stat((dir.path() / host).c_str(), &info), 0) << host;
      EXPECT_EQ(info.st_mode & 07777, (attributes & 0x01) ? c.readOnly : c.writable)
          << host << " under umask " << std::oct << c.umask;
    }
  }
}

TEST(PosixServicesTest, NoDosNamePassesForHostTextAndHostTextIsCheckedToo) {
  TempDir dir;
  PosixHost dos;
  const Opened out = dos.openDirectory(dir.path().string());
  ASSERT_TRUE(out.ok());
  // A name field led by 00h is a DOS name like any other: its NUL makes it
  // unsafe, whatever follows it.
  for (const std::string& dosName : {std::string("\0EADME  .TXT", 12), std::string("\0.      .   ", 12),
                                     std::string("\0\xEC\xEC\xEC\xEC\xEC\xEC\xEC.\xEC\xEC\xEC", 12)}) {
    EXPECT_FALSE(dos.createFile(out.handle, dosName).ok());
    EXPECT_FALSE(dos.makeDirectory(out.handle, dosName).ok());
    EXPECT_FALSE(dos.entryExists(out.handle, dosName));
  }
  // Host text passes untrimmed, and is held to the same rule.
  for (const char* unsafe : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(dos.createFile(out.handle, TargetName::hostText(unsafe)).ok()) << unsafe;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  const Opened file = dos.createFile(out.handle, TargetName::hostText("Notes .txt  "));
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(dos.close(file.handle));
  EXPECT_TRUE(fs::exists(dir.path() / "Notes .txt  "));
  dos.closeDirectory(out.handle);
}

TEST(PosixServicesTest, ANameTakenAfterTheDirectoryWasReadIsNeverWrittenThrough) {
  TempDir dir;
  PosixHost dos;
  const Opened out = dos.openDirectory(dir.path().string());
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(dos.entryExists(out.handle, "LATE    .TXT"));  // the directory is read now
  touch(dir.path() / "LATE.TXT", "someone else's");
  fs::create_symlink(dir.path() / "LATE.TXT", dir.path() / "LINK.TXT");
  EXPECT_FALSE(dos.createFile(out.handle, "LATE    .TXT").ok());
  EXPECT_FALSE(dos.createFile(out.handle, "LINK    .TXT").ok());
  EXPECT_EQ(slurp(dir.path() / "LATE.TXT"), "someone else's");
  dos.closeDirectory(out.handle);
}

TEST(PosixServicesTest, DiskNamesAreReadInTheirOwnCodePage) {
  TempDir dir;
  PosixHost dos;
  if (dos.hostCharset() != HostCharset::Utf8) GTEST_SKIP() << "host names are not UTF-8 here";
  const Opened out = dos.openDirectory(dir.path().string());
  ASSERT_TRUE(out.ok());
  const Opened chinese = dos.createFile(out.handle, TargetName("\xD6\xD0\xCE\xC4    .TXT", CodePage::Gbk));  // 中文
  ASSERT_TRUE(chinese.ok());
  dos.close(chinese.handle);
  const Opened english = dos.createFile(out.handle, TargetName("\x82T\xE1     .   ", CodePage::Cp437));  // éTß
  ASSERT_TRUE(english.ok());
  dos.close(english.handle);
  dos.closeDirectory(out.handle);
  EXPECT_TRUE(fs::exists(dir.path() / "中文.TXT"));
  EXPECT_TRUE(fs::exists(dir.path() / "éTß"));
}

TEST(PosixServicesTest, SearchListsNonDirectoriesInByteOrder) {
  TempDir dir;
  for (const char* name : {"b.img", "A.IMG", "c.txt", ".hidden.img"}) touch(dir.path() / name);
  fs::create_directory(dir.path() / "dir.img");
  PosixHost dos;
  const std::string base = dir.path().string() + "/";
  EXPECT_EQ(dos.findFiles(base + "*.IMG"), (std::vector<std::string>{".hidden.img", "A.IMG", "b.img"}));
  EXPECT_EQ(dos.findFiles(base + "*.*").size(), 4u);
  EXPECT_EQ(dos.findFiles(base + "C.TXT"), std::vector<std::string>{"c.txt"});
  EXPECT_TRUE(dos.findFiles(base + "NONE*").empty());
}

TEST(PosixServicesTest, FreeSpaceIsCapped) {
  TempDir dir;
  PosixHost dos;
  const Opened out = dos.openDirectory(dir.path().string());
  ASSERT_TRUE(out.ok());
  const int32_t free = dos.freeSpace(out.handle);
  EXPECT_GT(free, 0);
  EXPECT_LE(free, 2147483647);
  dos.closeDirectory(out.handle);
}

}  // namespace
}  // namespace flopex

namespace flopex {
namespace {

// Another run made the directory between the look and the make.
TEST(PosixServicesTest, ADirectoryMadeMeanwhileByAnotherRunCountsAsMade) {
  TempDir dir;
  PosixHost dos;
  fs::create_directory(dir.path() / "TARGET");
  EXPECT_TRUE(dos.makeDirectoryPath((dir.path() / "TARGET").string()));
  const Opened parent = dos.openDirectory(dir.path().string());
  ASSERT_TRUE(parent.ok());
  // Listed before SUB exists, so the walk would make it.
  EXPECT_FALSE(dos.entryExists(parent.handle, "SUB     .   "));
  fs::create_directory(dir.path() / "SUB");
  const Opened sub = dos.makeDirectory(parent.handle, "SUB     .   ");
  EXPECT_TRUE(sub.ok());
  if (sub.ok()) dos.closeDirectory(sub.handle);
  // A file of that name is no directory.
  touch(dir.path() / "FILE");
  EXPECT_FALSE(dos.makeDirectoryPath((dir.path() / "FILE").string()));
  dos.closeDirectory(parent.handle);
}

}  // namespace
}  // namespace flopex
