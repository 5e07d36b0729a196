// Outputs that fail under the program: a full disk, a file size limit,
// standard output on /dev/full, and a failure at every host call of a
// complete run. A failure is never reported as success, nothing outside
// the target changes, and an existing file keeps its bytes.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "tests/fakes/memory_host.h"
#include "platform/posix/posix_host.h"
#include "dos/runtime_error.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/fault_seam.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"
#include "tests/support/working_directory.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kResultLines = {kOk,
                                               "  Image file bad.",
                                               kWriteError,
                                               kFull,
                                               "  Target subdirectory write error.",
                                               "  Terget Disk Write-protected."};

// Three files in the root. On a file system of 4 KiB pages they take 3, 5
// and 3 pages; the last page of F3.BIN holds one byte only.
const std::vector<std::pair<std::string, std::string>>& dataFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = [] {
    auto pattern = [](size_t size, int seed) {
      std::string s(size, '\0');
      for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7 + i / 251) & 0xFF);
      return s;
    };
    return std::vector<std::pair<std::string, std::string>>{
        {"F1.BIN", pattern(10000, 1)}, {"F2.BIN", pattern(20000, 2)}, {"F3.BIN", pattern(8193, 3)}};
  }();
  return files;
}
constexpr size_t kPage = 4096;
constexpr size_t kPagesOfData = 3 + 5 + 3;

struct Built {
  TempDir work;
  std::vector<uint8_t> dataImage;  // the three files
  std::vector<uint8_t> richImage;  // the standard tree, for the fault seam
  fs::path richExtracted;          // mcopy's extraction of it
};

const Built& images() {
  // Made once; its scratch directory goes when the tests end.
  static const std::unique_ptr<Built> built = [] {
    auto b = std::make_unique<Built>();
    FatImageLayout contentsOfDisk;
    contentsOfDisk.kilobytes = 360;
    for (const auto& [name, contents] : dataFiles()) {
      FatFile f;
      f.path = name;
      f.contents = contents;
      contentsOfDisk.files.push_back(f);
    }
    b->dataImage = buildFatImage(contentsOfDisk, b->work.path());
    b->richImage = buildFatImage(standardLayout(360), b->work.path());
    writeFile(b->work.path() / "rich.img", b->richImage);
    b->richExtracted = b->work.path() / "rich";
    extractWithMcopy(b->work.path() / "rich.img", b->richExtracted);
    return b;
  }();
  return *built;
}

std::string readText(const fs::path& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Everything under root except the entries named (at the top level) and
// what lies below them.
std::string snapshotWithout(const fs::path& root, const std::vector<std::string>& left) {
  std::istringstream in(snapshotTree(root));
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    const std::string path = line.substr(0, line.find('\t'));
    bool skip = false;
    for (const std::string& l : left) skip = skip || path == l || path.rfind(l + "/", 0) == 0;
    if (!skip) kept += line + "\n";
  }
  return kept;
}

std::vector<std::string> resultLines(const std::string& output) {
  std::vector<std::string> found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    for (const std::string& r : kResultLines) {
      if (line == r) found.push_back(line);
    }
  }
  return found;
}

// What a failed run may leave: each file of the image either missing or
// holding the start of its bytes; nothing else at all.
void expectOnlyPrefixes(const fs::path& out, const std::vector<std::string>& complete,
                        const std::string& context) {
  std::map<std::string, std::string> expected(dataFiles().begin(), dataFiles().end());
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(out, ec)) {
    const std::string name = e.path().filename().string();
    const auto it = expected.find(name);
    if (it == expected.end() || !fs::is_regular_file(e.symlink_status())) {
      ADD_FAILURE() << context << ": unexpected entry " << name;
      continue;
    }
    const std::string got = readText(e.path());
    EXPECT_LE(got.size(), it->second.size()) << context << ": " << name;
    EXPECT_EQ(got, it->second.substr(0, got.size()))
        << context << ": " << name << " does not hold its first bytes";
  }
  for (const std::string& name : complete) {
    EXPECT_EQ(readText(out / name), expected.at(name)) << context << ": " << name << " incomplete";
  }
}

// --- A full disk: a small tmpfs in a user and mount namespace of its own ---

struct FullDiskCase {
  std::string name;
  std::string mountOptions;
  size_t fillerBytes;  // written into the tmpfs, beside the target, first
  std::vector<std::string> complete;
};

TEST(FailingOutputs, FullDiskIsNeverReportedAsSuccess) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  const std::vector<FullDiskCase> cases = {
      {"NoRoom", "size=4k", kPage, {}},
      {"OneKiBThatIsOnePage", "size=1k", 0, {}},
      {"HalfTheData", "size=" + std::to_string((10000 + 20000 + 8193) / 2), 0, {"F1.BIN"}},
      // Room for every byte but the one in F3.BIN's last page.
      {"OneByteShort",
       "size=" + std::to_string((kPagesOfData - 1) * kPage),
       0,
       {"F1.BIN", "F2.BIN"}},
      // Room enough, but no inode for a second file.
      {"NoInodeLeft", "size=1m,nr_inodes=3", 0, {}},
  };
  // $1 the directory, $2 the program, $3 the mount options, $4 the filler.
  const std::string script =
      "mount -t tmpfs -o \"$3\" tmpfs \"$1/MNT\" || exit 97\n"
      "mkdir \"$1/MNT/OUT\" || exit 98\n"
      "if [ \"$4\" -gt 0 ]; then head -c \"$4\" /dev/zero > \"$1/MNT/FILLER\" || exit 99; fi\n"
      "cd \"$1\" && \"$2\" DISK.IMG MNT/OUT > \"$1/RESULT/STDOUT\" 2>/dev/null\n"
      "echo $? > \"$1/RESULT/RC\"\n"
      "cp -a \"$1/MNT/.\" \"$1/RESULT/AFTER/\"\n";
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", images().dataImage);
    fs::create_directories(dir.path() / "MNT");
    fs::create_directories(dir.path() / "RESULT" / "AFTER");
    const std::string before = snapshotWithout(dir.path(), {"RESULT"});
    const RunResult ns = runHostTool({"unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                      script, "sh", dir.path().string(), flopexBinary().string(),
                                      c.mountOptions, std::to_string(c.fillerBytes)},
                                     {"LANG=C", "LC_ALL=C"});
    if (!fs::exists(dir.path() / "RESULT" / "RC")) {
      GTEST_SKIP() << "no tmpfs in a namespace of our own here (exit " << ns.exitCode
                   << "): " << ns.output;
    }
    const std::string output = readText(dir.path() / "RESULT" / "STDOUT");
    const std::string context = c.name + "\n" + output;
    const std::vector<std::string> results = resultLines(output);
    ASSERT_EQ(results.size(), 1u) << context;
    EXPECT_EQ(readText(dir.path() / "RESULT" / "RC"), "2\n") << context;
    EXPECT_TRUE(results[0] == kFull || results[0] == kWriteError) << context;
    EXPECT_NE(results[0], kOk) << context << "a full disk was reported as success";
    const fs::path after = dir.path() / "RESULT" / "AFTER";
    expectOnlyPrefixes(after / "OUT", c.complete, c.name);
    // Beside the target on the same tmpfs: only the filler, untouched.
    for (const auto& e : fs::directory_iterator(after)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "OUT" || (name == "FILLER" && c.fillerBytes > 0))
          << context << "unexpected " << name;
    }
    if (c.fillerBytes > 0) {
      EXPECT_EQ(readText(after / "FILLER"), std::string(c.fillerBytes, '\0')) << context;
    }
    EXPECT_EQ(snapshotWithout(dir.path(), {"RESULT"}), before)
        << context << "something outside the target changed";
  }
}

// --- A file size limit: writes beyond it fail with EFBIG ---

TEST(FailingOutputs, FileSizeLimitIsADiskWriteError) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  if (findHostTool("prlimit").empty()) GTEST_SKIP() << "prlimit is needed";
  struct LimitCase {
    size_t limit;
    std::vector<std::string> complete;
  };
  const std::vector<LimitCase> cases = {
      {0, {}}, {4096, {}}, {10000, {"F1.BIN"}}, {19999, {"F1.BIN"}}};
  // SIGXFSZ ignored, so the write answers EFBIG instead of ending the program.
  const std::string script =
      "cd \"$1\" || exit 97\n"
      "trap '' XFSZ\n"
      "exec prlimit --fsize=\"$3\" \"$2\" DISK.IMG OUT 2>/dev/null\n";
  for (const LimitCase& c : cases) {
    const std::string context = "limit " + std::to_string(c.limit);
    SCOPED_TRACE(context);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", images().dataImage);
    fs::create_directory(dir.path() / "OUT");
    const std::string before = snapshotWithout(dir.path(), {"OUT"});
    const RunResult r = runHostTool({"sh", "-c", script, "sh", dir.path().string(),
                                     flopexBinary().string(), std::to_string(c.limit)},
                                    {"LANG=C", "LC_ALL=C"});
    const std::vector<std::string> results = resultLines(r.output);
    ASSERT_EQ(results.size(), 1u) << context << "\n" << r.output;
    EXPECT_EQ(r.exitCode, exitStatusAfter(results[0])) << context << "\n" << r.output;
    EXPECT_EQ(results[0], kWriteError) << context << "\n" << r.output;
    expectOnlyPrefixes(dir.path() / "OUT", c.complete, context);
    for (const auto& e : fs::directory_iterator(dir.path() / "OUT")) {
      EXPECT_LE(fs::file_size(e.path()), c.limit)
          << context << ": " << e.path().filename() << " beyond the limit";
    }
    // The walk ends at the first file the limit cuts.
    EXPECT_FALSE(fs::exists(dir.path() / "OUT" / "F3.BIN")) << context;
    EXPECT_EQ(snapshotWithout(dir.path(), {"OUT"}), before) << context;
  }
}

// --- Standard output that takes no byte ---

TEST(FailingOutputs, DevFullAsStandardOutputIsRuntimeError101) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", images().dataImage);
  fs::create_directory(dir.path() / "OUT");
  fs::create_directory(dir.path() / "RESULT");
  const std::string before = snapshotWithout(dir.path(), {"OUT", "RESULT"});
  const RunResult r = runHostTool(
      {"sh", "-c", "cd \"$1\" && exec \"$2\" DISK.IMG OUT >/dev/full 2>\"$1/RESULT/ERR\"", "sh",
       dir.path().string(), flopexBinary().string()},
      {"LANG=C", "LC_ALL=C"});
  EXPECT_EQ(r.exitCode, 101) << r.output;
  EXPECT_EQ(readText(dir.path() / "RESULT" / "ERR"),
            "Runtime error 101 at write standard output.\n");
  expectOnlyPrefixes(dir.path() / "OUT", {}, "/dev/full");
  EXPECT_EQ(snapshotWithout(dir.path(), {"OUT", "RESULT"}), before);
}

// --- The counted fault seam: a failure at every host call of a run ---

// What each open descriptor of this process names, by number.
std::map<std::string, std::string> openDescriptors() {
  std::map<std::string, std::string> open;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.' || std::to_string(own) == e->d_name) continue;
      std::error_code ec;
      open[e->d_name] = fs::read_symlink(fs::path("/proc/self/fd") / e->d_name, ec).string();
    }
    ::closedir(d);
  }
  return open;
}

std::string leftOpen(const std::map<std::string, std::string>& before,
                     const std::map<std::string, std::string>& after) {
  std::string list;
  for (const auto& [fd, what] : after) {
    const auto it = before.find(fd);
    if (it == before.end() || it->second != what) list += "  descriptor " + fd + ": " + what + "\n";
  }
  return list;
}

struct SeamRun {
  bool reached = false;  // the planned call was made (and failed)
  std::string failedCall;
  std::string output;
  int exitCode = -1;
  std::optional<RuntimeError> fatal;
};

SeamRun runOverSeam(const fs::path& dir, const FaultPlan& plan,
                    const std::vector<std::string>& args) {
  SeamRun run;
  WorkingDirectory here(dir);
  PosixHost posix;
  FaultSeamServices seam(posix, plan);
  try {
    run.exitCode = runProgram(seam, args);
  } catch (const RuntimeError& error) {
    // A fatal stop is an honest failure.
    run.fatal = error;
  }
  run.reached = seam.faultInjected();
  run.failedCall = seam.failedCall();
  run.output = seam.output();
  return run;
}

const char* errorName(DosError e) {
  switch (e) {
    case DosError::WriteFault:
      return "WriteFault";
    case DosError::WriteProtected:
      return "WriteProtected";
    case DosError::AccessDenied:
      return "AccessDenied";
    default:
      return "Other";
  }
}

TEST(FailingOutputs, FaultAtEveryHostCallOfACompleteRun) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  const Built& built = images();
  ASSERT_FALSE(built.richImage.empty());
  const std::string mine = "bytes the user had before the run\r\n";
  const std::string volumeList = "Disk Vol:\r\n    TESTDISK   \r\n";
  constexpr uint64_t kRunawayLimit = 100000;

  // With /G a failed file or directory is skipped and the walk still ends
  // in success, as the program's rules say; those sweeps check what /G
  // leaves open: containment, consent and handles.
  struct Sweep {
    DosError error;
    bool ignoreErrors;
  };
  for (const auto& [error, ignoreErrors] :
       {Sweep{DosError::WriteFault, false}, Sweep{DosError::WriteProtected, false},
        Sweep{DosError::AccessDenied, false}, Sweep{DosError::WriteFault, true}}) {
    std::vector<std::string> args = {"DISK.IMG", "OUT", "/E"};
    if (ignoreErrors) args.push_back("/G");
    const std::string sweep = std::string(errorName(error)) + (ignoreErrors ? " with /G" : "");
    uint64_t tried = 0, passed = 0;
    for (uint64_t n = 1; n < kRunawayLimit; ++n) {
      TempDir dir;
      writeFile(dir.path() / "DISK.IMG", built.richImage);
      fs::create_directory(dir.path() / "OUT");
      // The image holds README.TXT too: without /O and a terminal it is kept.
      writeFile(dir.path() / "OUT" / "README.TXT", std::vector<uint8_t>(mine.begin(), mine.end()));
      const std::string outside = snapshotWithout(dir.path(), {"OUT"});
      const std::string existing = snapshotTree(dir.path() / "OUT" / "README.TXT");
      const auto descriptors = openDescriptors();

      const SeamRun run =
          runOverSeam(dir.path(), FaultPlan{n, error, true, false, std::nullopt}, args);
      const fs::path out = dir.path() / "OUT";
      const std::string context =
          sweep + ", failing call " + std::to_string(n) + " (" + run.failedCall + ")" +
          (run.fatal ? ", stopped with runtime error " + std::to_string(run.fatal->number) +
                           " at " + run.fatal->location
                     : ", exit " + std::to_string(run.exitCode)) +
          "\noutput:\n" + run.output + "target:\n" + snapshotTree(out);
      ++tried;
      const int failuresBefore =
          ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();

      EXPECT_EQ(snapshotWithout(dir.path(), {"OUT"}), outside)
          << context << "\nsomething outside the target changed";
      EXPECT_EQ(snapshotTree(out / "README.TXT"), existing)
          << context << "\nthe existing file changed without consent";
      EXPECT_EQ(leftOpen(descriptors, openDescriptors()), "")
          << context
          << "\nhandles were left open: a fatal stop must give every handle back on the way out";
      const std::vector<std::string> results = resultLines(run.output);
      EXPECT_LE(results.size(), 1u) << context;
      if (!run.fatal) {
        // A date, time or read-only bit the host refused is told by a line
        // of its own after the result, and the image is not in full.
        const bool undated = run.output.find(" entries could not be set.\n") != std::string::npos;
        const int notFound = 1;
        const int notInFull = 2;
        EXPECT_EQ(run.exitCode, results.empty() ? notFound
                                : undated       ? notInFull
                                                : exitStatusAfter(results[0]))
            << context;
      }
      const bool success = !ignoreErrors && !results.empty() && results[0] == kOk;
      if (success) {
        EXPECT_FALSE(run.fatal) << context;
        EXPECT_EQ(compareTrees(built.richExtracted, out, false, {"README.TXT", "DISKVOL.TXT"}), "")
            << context << "\nreported success, but the tree is not complete";
        EXPECT_EQ(readText(out / "DISKVOL.TXT"), volumeList) << context;
      }
      if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() ==
          failuresBefore) {
        ++passed;
      }
      if (!run.reached) break;  // a complete run: every call before it was tried
      ASSERT_LT(n + 1, kRunawayLimit) << "the run never completes";
    }
    std::printf("fault seam (%s): %llu runs tried, %llu passed\n", sweep.c_str(),
                static_cast<unsigned long long>(tried), static_cast<unsigned long long>(passed));
    RecordProperty("faultSeamRuns_" + std::string(errorName(error)) + (ignoreErrors ? "_G" : ""),
                   std::to_string(tried));
  }
}

// --- The conversion to a plain image (/R): whole or not at all ---

// A snapshot in which directories show no time: making and removing the
// temporary file re-dates the directory it lay in.
std::string snapshotOfEntries(const fs::path& root) {
  std::istringstream in(snapshotTree(root));
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\tdirectory\t") != std::string::npos) line.erase(line.find("\tmtime="));
    kept += line + "\n";
  }
  return kept;
}

// What a conversion that did not succeed may leave: the entries that stood
// there before, with their bytes, and nothing else (no temporary file).
void expectConversionLeftNothing(const fs::path& dir, const std::string& before,
                                 const std::string& context) {
  EXPECT_EQ(snapshotOfEntries(dir), before) << context << "\na failed conversion left something";
}

TEST(FailingOutputs, ConversionThatCannotBeWrittenLeavesNothing) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  if (findHostTool("prlimit").empty()) GTEST_SKIP() << "prlimit is needed";
  struct Case {
    std::string name;
    std::string script;  // $1 the directory, $2 the program, $3 the option
    std::string result;
  };
  const std::string mount = "mount -t tmpfs -o \"$3\" tmpfs \"$1/MNT\" || exit 97\n";
  const std::string run = "cd \"$1\" && \"$2\" DISK.IMG MNT/OUT.IMA /R > \"$1/RESULT/STDOUT\" 2>/dev/null\n"
                          "echo $? > \"$1/RESULT/RC\"\n"
                          "cp -a \"$1/MNT/.\" \"$1/RESULT/AFTER/\"\n";
  const std::vector<std::pair<std::string, std::string>> tmpfsCases = {
      {"size=64k", kFull},                  // no room for the 360K image
      {"size=1m,nr_inodes=1", kWriteError},  // no inode for the temporary file
  };
  for (const auto& [options, result] : tmpfsCases) {
    SCOPED_TRACE(options);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", images().dataImage);
    fs::create_directories(dir.path() / "MNT");
    fs::create_directories(dir.path() / "RESULT" / "AFTER");
    const RunResult ns = runHostTool({"unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                      mount + run, "sh", dir.path().string(), flopexBinary().string(),
                                      options},
                                     {"LANG=C", "LC_ALL=C"});
    if (!fs::exists(dir.path() / "RESULT" / "RC")) {
      GTEST_SKIP() << "no tmpfs in a namespace of our own here (exit " << ns.exitCode << ")";
    }
    const std::string output = readText(dir.path() / "RESULT" / "STDOUT");
    EXPECT_EQ(readText(dir.path() / "RESULT" / "RC"), "2\n") << output;
    EXPECT_EQ(resultLines(output), std::vector<std::string>{result}) << output;
    EXPECT_TRUE(fs::is_empty(dir.path() / "RESULT" / "AFTER")) << output;
  }
  // The free-space test passes, and the write fails in the middle.
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", images().dataImage);
  fs::create_directory(dir.path() / "MNT");
  const std::string before = snapshotOfEntries(dir.path() / "MNT");
  const RunResult r = runHostTool(
      {"sh", "-c",
       "cd \"$1\" || exit 97\ntrap '' XFSZ\nexec prlimit --fsize=100000 \"$2\" DISK.IMG MNT/OUT.IMA /R",
       "sh", dir.path().string(), flopexBinary().string()},
      {"LANG=C", "LC_ALL=C"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(resultLines(r.output), std::vector<std::string>{kWriteError}) << r.output;
  expectConversionLeftNothing(dir.path() / "MNT", before, "file size limit");
}

TEST(FailingOutputs, FaultAtEveryHostCallOfAConversion) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  const Built& built = images();
  ASSERT_FALSE(built.richImage.empty());
  const std::vector<uint8_t> mine{'m', 'i', 'n', 'e'};
  constexpr uint64_t kRunawayLimit = 10000;
  for (const DosError error : {DosError::WriteFault, DosError::WriteProtected}) {
    uint64_t tried = 0;
    for (uint64_t n = 1; n < kRunawayLimit; ++n) {
      TempDir dir;
      writeFile(dir.path() / "DISK.IMG", built.richImage);
      fs::create_directory(dir.path() / "OUT");
      writeFile(dir.path() / "OUT" / "DISK.IMA", mine);
      const std::string before = snapshotOfEntries(dir.path());
      const auto descriptors = openDescriptors();
      const SeamRun run = runOverSeam(dir.path(), FaultPlan{n, error, true, false, std::nullopt},
                                      {"DISK.IMG", "OUT", "/R", "/O", "/E"});
      const std::string context = std::string(errorName(error)) + ", failing call " +
                                  std::to_string(n) + " (" + run.failedCall + ")\n" + run.output;
      ++tried;
      EXPECT_FALSE(run.fatal) << context;
      EXPECT_EQ(leftOpen(descriptors, openDescriptors()), "") << context;
      const bool success = run.output.find("  Convert image file success.") != std::string::npos;
      if (success) {
        EXPECT_EQ(run.exitCode, 0) << context;
        EXPECT_TRUE(readFile(dir.path() / "OUT" / "DISK.IMA") == built.richImage) << context;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path() / "OUT")) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"DISK.IMA"}) << context;
      } else {
        EXPECT_NE(run.exitCode, 0) << context;
        expectConversionLeftNothing(dir.path(), before, context);
      }
      if (!run.reached) break;
    }
    std::printf("fault seam (conversion, %s): %llu runs tried\n", errorName(error),
                static_cast<unsigned long long>(tried));
  }
}

// --- Free space the host cannot tell: counted as the most there is ---

const std::string kConvertedLine = "  Convert image file success.";

// The three files, byte for byte, in the memory disk's directory OUT.
void expectDataFilesIn(const MemoryHost& disk, const std::string& context) {
  for (const auto& [name, contents] : dataFiles()) {
    const MemoryEntry* file = disk.find("OUT\\" + name);
    ASSERT_NE(file, nullptr) << context << ": " << name << " missing";
    EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), contents) << context << ": " << name;
  }
}

TEST(FailingOutputs, UnknownFreeSpaceIsRoomOnTheMemoryDisk) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  struct Case {
    const char* label;
    int32_t freeBytes;
    std::string result;
  };
  const Case cases[] = {
      {"unknown", -1, kOk},
      {"none, told", 0, kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryHost disk;
    disk.addFile("DISK.IMG", images().dataImage);
    disk.setFreeSpace(c.freeBytes);
    EXPECT_EQ(runProgram(disk, {"DISK.IMG", "OUT", "/E"}), exitStatusAfter(c.result)) << disk.output();
    EXPECT_EQ(resultLines(disk.output()), std::vector<std::string>{c.result}) << disk.output();
    if (c.result == kOk) {
      expectDataFilesIn(disk, c.label);
    } else {
      EXPECT_EQ(disk.find("OUT\\F1.BIN"), nullptr);
    }
  }
}

// The POSIX host, told to answer that it cannot tell the free space, with
// faults as planned: the expansion and the conversion go on to write, and
// a write that fails is a write error, never a full disk.
class FreeSpaceUntold : public FaultSeamServices {
 public:
  using FaultSeamServices::FaultSeamServices;
  int32_t freeSpace(Handle) override { return -1; }
};

TEST(FailingOutputs, UnknownFreeSpaceIsRoomForTheExpansionAndTheConversion) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool refuseWrites;
    std::string result;
  };
  const Case cases[] = {
      {"expansion", {"DISK.IMG", "OUT", "/E"}, false, kOk},
      {"expansion, writes refused", {"DISK.IMG", "OUT", "/E"}, true, kWriteError},
      {"conversion", {"DISK.IMG", "OUT.IMA", "/R", "/E"}, false, kConvertedLine},
      {"conversion, writes refused", {"DISK.IMG", "OUT.IMA", "/R", "/E"}, true, kWriteError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", images().dataImage);
    const std::string before = snapshotOfEntries(dir.path());
    FaultPlan plan;
    if (c.refuseWrites) plan.refuseEvery = HostCall::Write;
    int exitCode = -1;
    std::string output;
    {
      WorkingDirectory here(dir.path());
      PosixHost posix;
      FreeSpaceUntold seam(posix, plan);
      exitCode = runProgram(seam, c.args);
      output = seam.output();
    }
    EXPECT_EQ(exitCode, c.result == kWriteError ? 2 : 0) << output;
    EXPECT_TRUE(hasLine(output, c.result)) << output;
    EXPECT_FALSE(hasLine(output, kFull)) << output;
    const bool conversion = c.args.size() == 4;
    if (c.result == kWriteError) {
      if (conversion) expectConversionLeftNothing(dir.path(), before, c.label);
    } else if (conversion) {
      EXPECT_TRUE(readFile(dir.path() / "OUT.IMA") == images().dataImage);
    } else {
      expectOnlyPrefixes(dir.path() / "OUT", {"F1.BIN", "F2.BIN", "F3.BIN"}, c.label);
    }
  }
}

// A file system that counts no blocks at all (tmpfs of size 0 has no
// limit) gives the POSIX host no free space to tell: the files go in.
TEST(FailingOutputs, FileSystemWithoutABlockCountIsRoom) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  // $1 the directory, $2 the program.
  const std::string script =
      "mount -t tmpfs -o size=0 tmpfs \"$1/MNT\" || exit 97\n"
      "stat -f -c %b \"$1/MNT\" > \"$1/RESULT/BLOCKS\"\n"
      "cd \"$1\" && \"$2\" DISK.IMG MNT/OUT > RESULT/EXPANDED 2>/dev/null\n"
      "echo $? >> RESULT/EXPANDED\n"
      "\"$2\" DISK.IMG MNT/OUT.IMA /R > RESULT/CONVERTED 2>/dev/null\n"
      "echo $? >> RESULT/CONVERTED\n"
      "cp -a \"$1/MNT/.\" \"$1/RESULT/AFTER/\"\n";
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", images().dataImage);
  fs::create_directories(dir.path() / "MNT");
  fs::create_directories(dir.path() / "RESULT" / "AFTER");
  const RunResult ns = runHostTool({"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh",
                                    dir.path().string(), flopexBinary().string()},
                                   {"LANG=C", "LC_ALL=C"});
  if (!fs::exists(dir.path() / "RESULT" / "CONVERTED")) {
    GTEST_SKIP() << "no tmpfs in a namespace of our own here (exit " << ns.exitCode << "): " << ns.output;
  }
  if (readText(dir.path() / "RESULT" / "BLOCKS") != "0\n") {
    GTEST_SKIP() << "this kernel's tmpfs of size 0 counts blocks";
  }
  const std::string expanded = readText(dir.path() / "RESULT" / "EXPANDED");
  EXPECT_TRUE(expanded.ends_with(kOk + "\n0\n")) << expanded;
  expectOnlyPrefixes(dir.path() / "RESULT" / "AFTER" / "OUT", {"F1.BIN", "F2.BIN", "F3.BIN"}, "expansion");
  const std::string converted = readText(dir.path() / "RESULT" / "CONVERTED");
  EXPECT_TRUE(converted.ends_with(kConvertedLine + "\n0\n")) << converted;
  EXPECT_TRUE(readFile(dir.path() / "RESULT" / "AFTER" / "OUT.IMA") == images().dataImage);
}

}  // namespace
}  // namespace flopex::testing

namespace flopex::testing {
namespace {

// A host that refuses every date and time, or every attribute: the files
// keep all their bytes, the result says so as always, and the line after
// it counts the entries whose dates could not be set; the exit status is 2.
TEST(FailingOutputs, RefusedDatesAreCountedAfterTheResultLine) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  const Built& built = images();
  ASSERT_FALSE(built.richImage.empty());
  const bool utf8 = PosixHost().hostCharset() == HostCharset::Utf8;
  // The standard tree holds 12 files and 4 directories.
  struct Case {
    HostCall refused;
    std::string language;
    std::string tail;
  };
  const Case cases[] = {
      {HostCall::SetTime, "/E", kOk + "\n  Dates of 16 entries could not be set.\n"},
      {HostCall::SetAttributes, "/E", kOk + "\n  Dates of 12 entries could not be set.\n"},
      {HostCall::SetTime, "/C",
       utf8 ? "  成功展开IMAGE文件.\n  有16个文件或目录的日期无法设置.\n"
            : "  \xb3\xc9\xb9\xa6\xd5\xb9\xbf\xaaIMAGE\xce\xc4\xbc\xfe.\n"
              "  \xd3\xd0" "16\xb8\xf6\xce\xc4\xbc\xfe\xbb\xf2\xc4\xbf\xc2\xbc\xb5\xc4\xc8\xd5\xc6\xda"
              "\xce\xde\xb7\xa8\xc9\xe8\xd6\xc3.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(hostCallName(c.refused)) + " " + c.language);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", built.richImage);
    FaultPlan plan;
    plan.refuseEvery = c.refused;
    const SeamRun run = runOverSeam(dir.path(), plan, {"DISK.IMG", "OUT", c.language});
    ASSERT_FALSE(run.fatal);
    EXPECT_TRUE(run.reached);
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_GE(run.output.size(), c.tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - c.tail.size()), c.tail) << run.output;
    EXPECT_EQ(compareTrees(built.richExtracted, dir.path() / "OUT", false, {"DISKVOL.TXT"}), "");
  }
}

// Both at once: the line of dates comes right after the result, and the
// damage lines after it. The image is cut where its last file begins, so
// with /G that file is all F6h, and named.
TEST(FailingOutputs, DamageLinesFollowTheLineOfDates) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  ImageBytes image = images().richImage;
  ASSERT_FALSE(image.empty());
  const uint16_t leaf = entryFirstCluster(image, entryOffset(image, "SUB/DEEP/DEEPER/LEAF.TXT"));
  image.resize(fatLayout(image).clusterOffset(leaf));
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", image);
  FaultPlan plan;
  plan.refuseEvery = HostCall::SetTime;
  const SeamRun run = runOverSeam(dir.path(), plan, {"DISK.IMG", "OUT", "/E", "/G"});
  ASSERT_FALSE(run.fatal);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.output.ends_with(kOk + "\n  Dates of 16 entries could not be set.\n"
                                         "  Damaged sectors in SUB/DEEP/DEEPER/LEAF.TXT\n"))
      << run.output;
  const std::vector<uint8_t> f6(std::string("three levels down\r\n").size(), 0xF6);
  EXPECT_TRUE(readFile(dir.path() / "OUT" / "SUB" / "DEEP" / "DEEPER" / "LEAF.TXT") == f6);
}

}  // namespace
}  // namespace flopex::testing
