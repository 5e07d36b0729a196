// /U end to end: diskettes on which mtools deleted files and a directory as
// DOS does (E5h over the first byte of the entry and of its long-name
// fragments, the clusters freed), some clusters then marked in use again
// in the FAT as a later write would; and the real MS-DOS deletion among the
// samples.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/long_name_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::vector<std::string> kUtf8 = {"LANG=C.UTF-8"};

bool available() { return fatToolsAvailable() && flopexBinaryExists(); }

// The separator of paths in the program's lines.
std::string separator() { return testingWindowsProgram() ? "\\" : "/"; }

// The files of the diskette, in the order they are copied on (so also the
// order of the root's entries); clusters are 512 bytes.
struct DisketteFile {
  std::string name;  // as given to mcopy: long names get fragments
  HostFile host;
};

const time_t kKeepTime = localTime(1999, 12, 31, 23, 59, 58);
const time_t kGoneTime = localTime(2001, 9, 8, 7, 6, 4);
const time_t kReportTime = localTime(2002, 2, 2, 14, 30, 10);
const time_t kPartTime = localTime(2003, 3, 3, 3, 3, 6);
const time_t kInnerTime = localTime(2004, 4, 4, 4, 4, 4);

const std::vector<DisketteFile>& disketteFiles() {
  static const std::vector<DisketteFile> files = {
      {"KEEP.TXT", {"KEEP.TXT", "keep me\r\n", kKeepTime}},
      // Lower case that fits 8.3: no long name, only the case flags.
      {"gone.txt", {"gone.txt", bytePattern(700, 1), kGoneTime}},
      {"Report 2023.doc", {"report.doc", bytePattern(1500, 2), kReportTime}},
      {"OVER1.TXT", {"OVER1.TXT", bytePattern(600, 3), kGoneTime}},
      {"PART.BIN", {"PART.BIN", bytePattern(2500, 4), kPartTime}},
      {"EMPTY.DAT", {"EMPTY.DAT", "", kPartTime}},
      {"_ame.txt", {"_ame.txt", "live\r\n", kKeepTime}},
      {"NAME.TXT", {"NAME.TXT", "deleted\r\n", kKeepTime}},
  };
  return files;
}
const HostFile kInner{"Old Stuff/inner.txt", bytePattern(900, 5), kInnerTime};

const HostFile& hostFile(const std::string& name) {
  for (const DisketteFile& f : disketteFiles()) {
    if (f.name == name) return f.host;
  }
  throw std::out_of_range(name);
}

bool runTool(const std::vector<std::string>& argv) {
  const RunResult r = runHostTool(argv, longNameToolEnvironment());
  EXPECT_EQ(r.exitCode, 0) << argv[0] << " " << argv.back() << ":\n" << r.output;
  return r.exitCode == 0;
}

// The diskette after the deletions, and the clusters the deleted files had.
struct Diskette {
  TempDir work;
  fs::path image;
  Bytes bytes;
};

void makeDiskette(Diskette& d) {
  const fs::path src = d.work.path() / "SRC";
  std::vector<HostFile> hosts = {kInner};
  for (const DisketteFile& f : disketteFiles()) hosts.push_back(f.host);
  writeHostTree(hosts, src);
  d.image = d.work.path() / "DISK.IMG";
  const std::string img = d.image.string();
  ASSERT_TRUE(
      runTool({"mkfs.fat", "-C", "-F",   "12", "-f", "2",  "-S",  "512",         "-R", "1",   "-M",
               "0xF0",     "-g", "2/18", "-s", "1",  "-r", "224", "--invariant", img,  "1440"}));
  for (const DisketteFile& f : disketteFiles()) {
    ASSERT_TRUE(runTool({"mcopy", "-m", "-i", img, (src / f.host.path).string(), "::" + f.name}));
  }
  ASSERT_TRUE(runTool({"mmd", "-i", img, "::Old Stuff"}));
  ASSERT_TRUE(
      runTool({"mcopy", "-m", "-i", img, (src / kInner.path).string(), "::Old Stuff/inner.txt"}));
  ASSERT_TRUE(runTool({"mattrib", "-i", img, "+r", "::gone.txt"}));
  // The clusters of the files that later writes will have taken.
  Bytes before = readFile(d.image);
  const uint16_t over1 = entryFirstCluster(before, entryOffset(before, "OVER1.TXT"));
  const std::vector<uint16_t> part =
      clusterChain(before, entryFirstCluster(before, entryOffset(before, "PART.BIN")));
  ASSERT_EQ(part.size(), 5u);
  ASSERT_TRUE(runTool({"mdel", "-i", img, "::gone.txt", "::Report 2023.doc", "::OVER1.TXT",
                       "::PART.BIN", "::EMPTY.DAT", "::NAME.TXT"}));
  ASSERT_TRUE(runTool({"mdeltree", "-i", img, "::Old Stuff"}));
  d.bytes = readFile(d.image);
  ASSERT_EQ(fatEntry(d.bytes, over1), 0u) << "mdel frees the clusters";
  // In use again: OVER1.TXT from its first cluster, PART.BIN after two.
  setFatEntry(d.bytes, over1, 0xFFF);
  setFatEntry(d.bytes, part[2], 0xFFF);
  writeFile(d.image, d.bytes);
}

std::string lines(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

const std::string kReport = reportLine("DISK.IMG", "Disk Image file", "1.44M disk");

std::string bytesOf(const fs::path& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

// The output from the report line on (the banner's bytes depend on the locale).
std::string afterBanner(const std::string& output) {
  const size_t at = output.find("  Image file:");
  return at == std::string::npos ? output : output.substr(at);
}

time_t modified(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtime;
}

TEST(DeletedEntriesEndToEndTest, RecoversFilesAndADirectoryWithALineEach) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  Diskette d;
  makeDiskette(d);
  const RunResult run = runFlopex({"DISK.IMG", "OUT", "/U"}, d.work.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string s = separator();
  EXPECT_EQ(run.output,
            kBanner + kReport +
                lines({kOk, "  Recovered: _ONE.TXT", "  Recovered: REPORT~1.DOC",
                       "  Not recovered: _VER1.TXT (overwritten)",
                       "  Recovered in part: _ART.BIN (1024 of 2500 bytes)",
                       "  Recovered: _MPTY.DAT", "  Not recovered: _AME.TXT (name taken)",
                       "  Recovered: OLDSTU~1" + s, "  Recovered: OLDSTU~1" + s + "_NNER.TXT"}));
  const fs::path out = d.work.path() / "OUT";
  // The first byte is "_" without a long name, the long name's first
  // letter where its fragments still match.
  EXPECT_EQ(bytesOf(out / "_ONE.TXT"), hostFile("gone.txt").contents);
  EXPECT_EQ(bytesOf(out / "REPORT~1.DOC"), hostFile("Report 2023.doc").contents);
  EXPECT_EQ(bytesOf(out / "_ART.BIN"), hostFile("PART.BIN").contents.substr(0, 1024));
  EXPECT_EQ(bytesOf(out / "_MPTY.DAT"), "");
  EXPECT_EQ(bytesOf(out / "OLDSTU~1" / "_NNER.TXT"), kInner.contents);
  EXPECT_FALSE(fs::exists(out / "_VER1.TXT"));
  // The live file keeps its name and bytes.
  EXPECT_EQ(bytesOf(out / "_AME.TXT"), "live\r\n");
  // Dates and attributes as for live files.
  EXPECT_EQ(modified(out / "_ONE.TXT"), kGoneTime);
  EXPECT_EQ(modified(out / "REPORT~1.DOC"), kReportTime);
  EXPECT_EQ(modified(out / "_ART.BIN"), kPartTime);
  EXPECT_EQ(modified(out / "OLDSTU~1" / "_NNER.TXT"), kInnerTime);
  struct stat info {};
  ASSERT_EQ(stat((out / "_ONE.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u) << "deleted read-only file comes back read-only";
  ASSERT_EQ(stat((out / "REPORT~1.DOC").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

TEST(DeletedEntriesEndToEndTest, WithWTheLongNamesAreWholeAgain) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  Diskette d;
  makeDiskette(d);
  const RunResult run = runFlopex({"DISK.IMG", "OUT", "/U", "/W"}, d.work.path(), kUtf8);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string s = separator();
  // The 8.3 names shown as their case flags ask; the live _ame.txt takes
  // _AME.TXT whatever its case.
  EXPECT_EQ(
      afterBanner(run.output),
      kReport + lines({kOk, "  Recovered: _one.txt", "  Recovered: Report 2023.doc",
                       "  Not recovered: _VER1.TXT (overwritten)",
                       "  Recovered in part: _ART.BIN (1024 of 2500 bytes)",
                       "  Recovered: _MPTY.DAT", "  Not recovered: _AME.TXT (name taken)",
                       "  Recovered: Old Stuff" + s, "  Recovered: Old Stuff" + s + "_nner.txt"}));
  const fs::path out = d.work.path() / "OUT";
  EXPECT_EQ(bytesOf(out / "Report 2023.doc"), hostFile("Report 2023.doc").contents);
  EXPECT_EQ(bytesOf(out / "Old Stuff" / "_nner.txt"), kInner.contents);
  EXPECT_EQ(bytesOf(out / "_ame.txt"), "live\r\n");
}

TEST(DeletedEntriesEndToEndTest, WithoutUNothingChanges) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  Diskette d;
  makeDiskette(d);
  extractWithMcopy(d.image, d.work.path() / "EXPECTED");
  const RunResult run = runFlopex({"DISK.IMG", "OUT"}, d.work.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, kBanner + kReport + lines({kOk}));
  EXPECT_EQ(compareTrees(d.work.path() / "EXPECTED", d.work.path() / "OUT", true), "");
  const RunResult listing = runFlopex({"DISK.IMG", "/I"}, d.work.path());
  EXPECT_EQ(listing.output, kBanner + kReport +
                                lines({"      KEEP     TXT         9     12-31-1999   23:59:58",
                                       "      _AME     TXT         6     12-31-1999   23:59:58",
                                       "      2 file(s)     15 bytes"}));
}

TEST(DeletedEntriesEndToEndTest, ListingMarksTheRootsDeletedEntries) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  Diskette d;
  makeDiskette(d);
  // In their places among the live entries; the totals stay the live ones.
  const RunResult run = runFlopex({"DISK.IMG", "/I", "/U"}, d.work.path());
  EXPECT_EQ(run.exitCode, 0);
  // mmd dated the directory when it ran.
  const std::string directory = "      OLDSTU~1         <DIR>     ";
  const size_t at = run.output.find(directory);
  ASSERT_NE(at, std::string::npos) << run.output;
  const size_t end = run.output.find('\n', at);
  const std::string directoryLine = run.output.substr(at, end - at);
  EXPECT_EQ(directoryLine.size(), directory.size() + 21 + 11) << directoryLine;
  EXPECT_TRUE(directoryLine.ends_with("  (deleted)")) << directoryLine;
  EXPECT_EQ(run.output,
            kBanner + kReport +
                lines({"      KEEP     TXT         9     12-31-1999   23:59:58",
                       "      _ONE     TXT       700     09-08-2001   07:06:04  (deleted)",
                       "      REPORT~1 DOC      1500     02-02-2002   14:30:10  (deleted)",
                       "      _VER1    TXT       600     09-08-2001   07:06:04  (deleted)",
                       "      _ART     BIN      2500     03-03-2003   03:03:06  (deleted)",
                       "      _MPTY    DAT         0     03-03-2003   03:03:06  (deleted)",
                       "      _AME     TXT         6     12-31-1999   23:59:58",
                       "      _AME     TXT         9     12-31-1999   23:59:58  (deleted)",
                       directoryLine, "      2 file(s)     15 bytes"}));
  // With /W the long name the fragments spell again.
  const RunResult named = runFlopex({"DISK.IMG", "/I", "/U", "/W"}, d.work.path(), kUtf8);
  EXPECT_TRUE(
      hasLine(named.output,
              "      REPORT~1 DOC      1500     02-02-2002   14:30:10  Report 2023.doc  (deleted)"))
      << named.output;
}

TEST(DeletedEntriesEndToEndTest, ChineseLines) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  if (testingWindowsProgram()) GTEST_SKIP() << "Chinese output is read in a POSIX UTF-8 locale";
  Diskette d;
  makeDiskette(d);
  const RunResult run = runFlopex({"DISK.IMG", "OUT", "/U", "/C"}, d.work.path(), kUtf8);
  EXPECT_EQ(run.exitCode, 0);
  for (const char* line : {"  已恢复: _ONE.TXT", "  未能恢复: _VER1.TXT (已被覆盖)",
                           "  部分恢复: _ART.BIN (1024/2500 字节)",
                           "  未能恢复: _AME.TXT (名称已被占用)", "  已恢复: OLDSTU~1/_NNER.TXT"}) {
    EXPECT_TRUE(hasLine(run.output, line)) << line << "\n" << run.output;
  }
  const RunResult listing = runFlopex({"DISK.IMG", "/I", "/U", "/C"}, d.work.path(), kUtf8);
  EXPECT_TRUE(
      hasLine(listing.output, "      _ONE     TXT       700     09-08-2001   07:06:04  (已删除)"))
      << listing.output;
}

// A fresh 1.44M diskette (512-byte clusters) as DISK.IMG in dir, then the
// mtools commands, each given "-i DISK.IMG" after its name.
bool buildWithTools(const fs::path& dir, const std::vector<std::vector<std::string>>& commands) {
  const std::string img = (dir / "DISK.IMG").string();
  if (!runTool({"mkfs.fat", "-C", "-F",   "12", "-f", "2",  "-S",  "512",         "-R", "1",   "-M",
                "0xF0",     "-g", "2/18", "-s", "1",  "-r", "224", "--invariant", img,  "1440"})) {
    return false;
  }
  for (std::vector<std::string> command : commands) {
    command.insert(command.begin() + 1, {"-i", img});
    if (!runTool(command)) return false;
  }
  return true;
}

// A removed directory whose entries ran on into the cluster after its
// first (DOS gave it the next free one when the first was full) is read
// whole; the cluster after that holds a deleted file's data, which is no
// directory and stays the file's.
TEST(DeletedEntriesEndToEndTest, ADirectoryGoesOnIntoFreeClustersThatHoldEntries) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  TempDir work;
  const std::string last = bytePattern(700, 9);
  const std::string after = bytePattern(1200, 10);
  writeHostTree(
      {{"empty", "", kInnerTime}, {"last", last, kInnerTime}, {"after", after, kPartTime}},
      work.path());
  std::vector<std::vector<std::string>> commands = {{"mmd", "::OLD"}};
  // "." and ".." and 14 files fill the first cluster; the 15th file and
  // LAST.TXT take the next free cluster, and LAST.TXT's data the one after.
  for (int i = 1; i <= 15; ++i) {
    commands.push_back({"mcopy", "-m", (work.path() / "empty").string(),
                        "::OLD/F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT"});
  }
  commands.push_back({"mcopy", "-m", (work.path() / "last").string(), "::OLD/LAST.TXT"});
  commands.push_back({"mcopy", "-m", (work.path() / "after").string(), "::AFTER.BIN"});
  commands.push_back({"mdeltree", "::OLD"});
  commands.push_back({"mdel", "::AFTER.BIN"});
  ASSERT_TRUE(buildWithTools(work.path(), commands));
  const Bytes image = readFile(work.path() / "DISK.IMG");
  const FatLayout layout = fatLayout(image);
  const uint16_t first = entryFirstCluster(image, layout.rootOffset);
  ASSERT_EQ(image.at(layout.clusterOffset(first + 1)), 0xE5)
      << "OLD's second cluster follows its first";
  const RunResult run = runFlopex({"DISK.IMG", "OUT", "/U"}, work.path());
  EXPECT_EQ(run.exitCode, 0);
  const std::string s = separator();
  std::vector<std::string> expected = {kOk, "  Recovered: _LD" + s};
  for (int i = 1; i <= 15; ++i) {
    expected.push_back("  Recovered: _LD" + s + "_" + std::string(i < 10 ? "0" : "") +
                       std::to_string(i) + ".TXT");
  }
  expected.push_back("  Recovered: _LD" + s + "_AST.TXT");
  expected.push_back("  Recovered: _FTER.BIN");
  EXPECT_EQ(run.output, kBanner + kReport + lines(expected));
  EXPECT_EQ(bytesOf(work.path() / "OUT" / "_LD" / "_AST.TXT"), last);
  EXPECT_EQ(bytesOf(work.path() / "OUT" / "_FTER.BIN"), after);
}

// Three deleted files that all come back as _ONE.TXT: the first was
// overwritten and leaves the name, the second takes it, the third finds
// it taken.
TEST(DeletedEntriesEndToEndTest, ANameIsTakenOnlyByWhatIsWritten) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  TempDir work;
  writeHostTree({{"a", "first\r\n", kKeepTime},
                 {"b", "second\r\n", kGoneTime},
                 {"c", "third\r\n", kPartTime}},
                work.path());
  ASSERT_TRUE(
      buildWithTools(work.path(), {{"mcopy", "-m", (work.path() / "a").string(), "::AONE.TXT"},
                                   {"mcopy", "-m", (work.path() / "b").string(), "::BONE.TXT"},
                                   {"mcopy", "-m", (work.path() / "c").string(), "::CONE.TXT"},
                                   {"mdel", "::AONE.TXT", "::BONE.TXT", "::CONE.TXT"}}));
  Bytes image = readFile(work.path() / "DISK.IMG");
  // The first root entry is the deleted AONE.TXT; its cluster is in use again.
  setFatEntry(image, entryFirstCluster(image, fatLayout(image).rootOffset), 0xFFF);
  writeFile(work.path() / "DISK.IMG", image);
  const RunResult run = runFlopex({"DISK.IMG", "OUT", "/U"}, work.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            kBanner + kReport +
                lines({kOk, "  Not recovered: _ONE.TXT (overwritten)", "  Recovered: _ONE.TXT",
                       "  Not recovered: _ONE.TXT (name taken)"}));
  EXPECT_EQ(bytesOf(work.path() / "OUT" / "_ONE.TXT"), "second\r\n");
  EXPECT_EQ(modified(work.path() / "OUT" / "_ONE.TXT"), kGoneTime);
}

// A first byte 05h stands for E5h in a live name (a letter in code page
// 866): /U leaves it to the walk, as without /U.
TEST(DeletedEntriesEndToEndTest, An05hEntryIsLiveWithU) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  TempDir work;
  FatImageLayout layout;
  layout.files = {{"ABC.TXT", "e5 name\r\n"}};
  Bytes raw = buildFatImage(layout, work.path());
  ASSERT_FALSE(raw.empty());
  raw.at(entryOffset(raw, "ABC.TXT")) = 0x05;
  writeFile(work.path() / "DISK.IMG", raw);
  const RunResult plain = runFlopex({"DISK.IMG", "PLAIN"}, work.path());
  const RunResult recovering = runFlopex({"DISK.IMG", "RECOVERING", "/U"}, work.path());
  EXPECT_EQ(recovering.exitCode, 0);
  EXPECT_EQ(recovering.output, plain.output);
  EXPECT_EQ(recovering.output, kBanner + kReport + lines({kOk}));
  EXPECT_EQ(compareTrees(work.path() / "PLAIN", work.path() / "RECOVERING", true), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path() / "RECOVERING"), {}), 1);
  // In code page 866 the byte E5h is the letter x (U+0445): a live name.
  const RunResult russian = runFlopex({"DISK.IMG", "RUSSIAN", "/U", "/K866"}, work.path(), kUtf8);
  EXPECT_EQ(afterBanner(russian.output), kReport + lines({kOk}));
  EXPECT_EQ(bytesOf(work.path() / "RUSSIAN" /
                    "\xD1\x85"
                    "BC.TXT"),
            "e5 name\r\n");
}

// MS-DOS itself deleted DIR2\ASCEND.TXT and then removed DIR2: both come
// back, the file byte for byte the live DIR3\ASCEND.TXT, with its date.
TEST(DeletedEntriesEndToEndTest, TheRealMsDosDeletionComesBack) {
  if (!flopexBinaryExists()) GTEST_SKIP() << "needs the flopex binary";
  const fs::path sample = samplesDir() / "containers" / "msdos-ren-del.imd";
  if (const std::string missing = missingSample(sample); !missing.empty()) GTEST_SKIP() << missing;
  TempDir work;
  fs::copy_file(sample, work.path() / "REN-DEL.IMD");
  const RunResult run = runFlopex({"REN-DEL.IMD", "OUT", "/U"}, work.path());
  EXPECT_EQ(run.exitCode, 0);
  const std::string s = separator();
  EXPECT_EQ(run.output,
            kBanner + reportLine("REN-DEL.IMD", "ImageDisk(.IMD) file", "360K disk") +
                lines({kOk, "  Recovered: _IR2" + s, "  Recovered: _IR2" + s + "_SCEND.TXT"}));
  const fs::path out = work.path() / "OUT";
  const std::string recovered = bytesOf(out / "_IR2" / "_SCEND.TXT");
  EXPECT_EQ(recovered.size(), 7086u);
  EXPECT_EQ(recovered, bytesOf(out / "DIR3" / "ASCEND.TXT"));
  EXPECT_EQ(modified(out / "_IR2" / "_SCEND.TXT"), localTime(2023, 10, 21, 0, 0, 58));
}

}  // namespace
}  // namespace flopex::testing
