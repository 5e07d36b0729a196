// Attacks a hostile user tries while the program runs: an image whose
// entries all share the diskette's clusters, signals while a key is
// awaited, a file-size limit, control bytes in names, a working directory
// that is removed, and names swapped by another process during the run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

const std::string kCannotMakeTarget = "  Sorry, target subdirectory can not create.";
const std::string kQuestion = "Overwrite (Yes/No/All)?";

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

uint64_t bytesUnder(const fs::path& root) {
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// A 1.44M diskette whose root entries all cover every data cluster: one
// chain from cluster 2 to the last, and every entry a file of the whole
// data area starting at cluster 2.
ImageBytes bombImage(const fs::path& work) {
  FatImageLayout empty;
  empty.kilobytes = 1440;
  ImageBytes image = buildFatImage(empty, work);
  if (image.empty()) return image;
  const FatLayout layout = fatLayout(image);
  for (uint16_t c = 2; c < layout.lastCluster; ++c) setFatEntry(image, c, static_cast<uint16_t>(c + 1));
  setFatEntry(image, layout.lastCluster, 0xFFF);
  const uint32_t dataBytes = (layout.lastCluster - 1u) * layout.clusterBytes;
  for (uint32_t slot = 0; slot < layout.rootEntries; ++slot) {
    const size_t at = slotOffset(image, "", slot);
    char name[24];
    std::snprintf(name, sizeof name, "F%07uBIN", slot % 10000000u);
    setEntryName(image, at, name);
    setEntryAttributes(image, at, 0x20);
    setEntryFirstCluster(image, at, 2);
    setEntrySize(image, at, dataBytes);
  }
  return image;
}

TEST(Attacks, ImageWhoseEntriesShareEveryClusterWritesNoMoreThanItsDataArea) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TempDir dir;
  const ImageBytes image = bombImage(dir.path());
  ASSERT_FALSE(image.empty());
  const FatLayout layout = fatLayout(image);
  const uint64_t dataArea = uint64_t{layout.lastCluster - 1u} * layout.clusterBytes;
  writeFile(dir.path() / "BOMB.IMG", image);
  for (const bool ignoring : {false, true}) {
    const std::string target = ignoring ? "OUTG" : "OUT";
    std::vector<std::string> args = {"BOMB.IMG", target};
    if (ignoring) args.push_back("/G");
    const RunResult r = runFlopex(args, dir.path());
    const std::string context = (ignoring ? "with /G\n" : "without /G\n") + r.output;
    EXPECT_NE(r.output.find(ignoring ? kOk : kBad), std::string::npos) << context;
    const uint64_t written = bytesUnder(dir.path() / target);
    std::cout << "bomb " << (ignoring ? "with" : "without") << " /G: " << written << " bytes written, data area "
              << dataArea << "\n";
    EXPECT_LE(written, dataArea) << context;
    // The first entry took the clusters whole; it holds the data area.
    EXPECT_EQ(fs::file_size(dir.path() / target / "F0000000.BIN"), dataArea) << context;
  }
}

// With /G a file whose chain loops is written whole from stand-ins; a sound
// chain over every other cluster then finds the data area's worth spent.
// Neither file is what the diskette meant, and both are named.
TEST(Attacks, LoopingFileAndASoundChainShareOneBudgetWithG) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TempDir dir;
  FatImageLayout empty;
  empty.kilobytes = 1440;
  ImageBytes image = buildFatImage(empty, dir.path());
  ASSERT_FALSE(image.empty());
  const FatLayout layout = fatLayout(image);
  const uint64_t dataArea = uint64_t{layout.lastCluster - 1u} * layout.clusterBytes;
  setFatEntry(image, 2, 2);  // the loop
  for (uint16_t c = 3; c < layout.lastCluster; ++c) setFatEntry(image, c, static_cast<uint16_t>(c + 1));
  setFatEntry(image, layout.lastCluster, 0xFFF);
  struct File {
    const char* name;
    uint16_t cluster;
    uint64_t size;
  };
  const File files[] = {{"LOOP    BIN", 2, dataArea}, {"SOUND   BIN", 3, dataArea - layout.clusterBytes}};
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const size_t at = slotOffset(image, "", slot);
    setEntryName(image, at, files[slot].name);
    setEntryAttributes(image, at, 0x20);
    setEntryFirstCluster(image, at, files[slot].cluster);
    setEntrySize(image, at, static_cast<uint32_t>(files[slot].size));
  }
  writeFile(dir.path() / "LOOP.IMG", image);
  const RunResult r = runFlopex({"LOOP.IMG", "OUT", "/G"}, dir.path());
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_TRUE(r.output.ends_with(kOk + "\n  Broken cluster chain in LOOP.BIN\n"
                                       "  Broken cluster chain in SOUND.BIN\n"))
      << r.output;
  const uint64_t written = bytesUnder(dir.path() / "OUT");
  std::cout << "loop and sound chain with /G: " << written << " bytes written, data area " << dataArea << "\n";
  EXPECT_LE(written, dataArea);
  EXPECT_EQ(fs::file_size(dir.path() / "OUT" / "LOOP.BIN"), dataArea);
}

// A diskette with A.TXT, and a target that already holds A.TXT, so that the
// run waits for the answer to the overwrite question.
struct WaitingScene {
  TempDir dir;
  bool ready = false;
  explicit WaitingScene(const std::string& name = "A.TXT") {
    FatImageLayout layout;
    layout.kilobytes = 360;
    FatFile file;
    file.path = name;
    file.contents = "contents of the diskette\r\n";
    layout.files.push_back(file);
    const ImageBytes image = buildFatImage(layout, dir.path());
    if (image.empty()) return;
    writeFile(dir.path() / "DISK.IMG", image);
    fs::create_directory(dir.path() / "OUT");
    writeFile(dir.path() / "OUT" / name, {'o', 'l', 'd'});
    ready = true;
  }
};

// What a signal that comes while the overwrite question waits does.
enum class SignalOutcome {
  Ends,     // the terminal is given back, then the program dies by the signal
  Stops,    // the terminal is given back while stopped, raw again after fg
  Ignored,  // the program ignores it (a closed pipe, a file past the size limit)
};

TEST(Attacks, SignalWhileAKeyIsAwaitedGivesTheTerminalBackAndEndsByThatSignal) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  const struct {
    int signal;
    SignalOutcome outcome;
  } cases[] = {
      {SIGTERM, SignalOutcome::Ends},    {SIGHUP, SignalOutcome::Ends},
      {SIGQUIT, SignalOutcome::Ends},    {SIGINT, SignalOutcome::Ends},
      {SIGUSR1, SignalOutcome::Ends},    {SIGUSR2, SignalOutcome::Ends},
      {SIGALRM, SignalOutcome::Ends},    {SIGVTALRM, SignalOutcome::Ends},
      {SIGPROF, SignalOutcome::Ends},    {SIGXCPU, SignalOutcome::Ends},
      {SIGABRT, SignalOutcome::Ends},    {SIGPOLL, SignalOutcome::Ends},
      {SIGSYS, SignalOutcome::Ends},     {SIGTRAP, SignalOutcome::Ends},
      {SIGSEGV, SignalOutcome::Ends},    {SIGBUS, SignalOutcome::Ends},
      {SIGFPE, SignalOutcome::Ends},     {SIGILL, SignalOutcome::Ends},
      {SIGSTKFLT, SignalOutcome::Ends},  {SIGPWR, SignalOutcome::Ends},
      {SIGRTMIN, SignalOutcome::Ends},   {SIGRTMAX, SignalOutcome::Ends},
      {SIGTTIN, SignalOutcome::Stops},   {SIGTTOU, SignalOutcome::Stops},
      {SIGTSTP, SignalOutcome::Stops},   {SIGPIPE, SignalOutcome::Ignored},
      {SIGXFSZ, SignalOutcome::Ignored},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.signal) + " " + strsignal(c.signal);
    WaitingScene scene;
    ASSERT_TRUE(scene.ready);
    const fs::path file = scene.dir.path() / "OUT" / "A.TXT";
    if (c.outcome == SignalOutcome::Ends) {
      const RunResult r = runFlopexOnPty({"DISK.IMG", "OUT"}, scene.dir.path(), {"LANG=C"},
                                         {{kQuestion, "", c.signal}});
      EXPECT_EQ(r.exitCode, 128 + c.signal) << name << "\n" << r.output;
      EXPECT_TRUE(r.lineModeAtEnd) << name << ": terminal left without echo or line mode";
      EXPECT_EQ(text(readFile(file)), "old") << name;
      continue;
    }
    const bool stops = c.outcome == SignalOutcome::Stops;
    std::vector<PtyStep> steps = {{kQuestion, "", c.signal}};
    if (stops) steps.push_back({"", "", SIGCONT});
    steps.push_back({"", "y"});  // typed once the key is awaited again: raw mode is back
    const RunResult r = runFlopexOnPty({"DISK.IMG", "OUT"}, scene.dir.path(), {"LANG=C"}, steps, stops);
    if (stops) {
      EXPECT_TRUE(r.lineModeWhileStopped) << name << ": terminal raw while stopped";
    }
    EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.output;
    EXPECT_NE(r.output.find(kQuestion + "y"), std::string::npos) << name << "\n" << r.output;
    EXPECT_TRUE(r.lineModeAtEnd) << name;
    EXPECT_EQ(text(readFile(file)), "contents of the diskette\r\n") << name;
  }
}

TEST(Attacks, CtrlZWhileAKeyIsAwaitedSuspendsWithTheTerminalRestored) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  WaitingScene scene;
  ASSERT_TRUE(scene.ready);
  const RunResult r = runFlopexOnPty({"DISK.IMG", "OUT"}, scene.dir.path(), {"LANG=C"},
                                     {{kQuestion, "\x1a"}, {"", "", SIGCONT}, {"", "y"}}, true);
  EXPECT_TRUE(r.lineModeWhileStopped) << "terminal raw while the program was stopped";
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(kQuestion + "y"), std::string::npos) << r.output;
  EXPECT_TRUE(r.lineModeAtEnd);
  EXPECT_EQ(text(readFile(scene.dir.path() / "OUT" / "A.TXT")), "contents of the diskette\r\n");
}

TEST(Attacks, FileSizeLimitIsADiskWriteError) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  const fs::path prlimit = findHostTool("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit is needed";
  TempDir dir;
  FatImageLayout layout;
  layout.kilobytes = 360;
  FatFile file;
  file.path = "BIG.BIN";
  file.contents = std::string(70000, 'x');
  layout.files.push_back(file);
  const ImageBytes image = buildFatImage(layout, dir.path());
  ASSERT_FALSE(image.empty());
  writeFile(dir.path() / "DISK.IMG", image);
  const RunResult r = runProgram(prlimit, {"--fsize=4096", flopexBinary().string(), "DISK.IMG", "OUT"},
                                 dir.path(), {"LANG=C"});
  EXPECT_EQ(r.exitCode, 2) << r.output;  // alive to the end, and the image not in full
  EXPECT_NE(r.output.find(kWriteError), std::string::npos) << r.output;
}

TEST(Attacks, ControlBytesOfANameNeverReachTheTerminalRaw) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  WaitingScene scene;
  ASSERT_TRUE(scene.ready);
  // The diskette's A.TXT renamed to ESC "]0;" BEL "X" (set the window
  // title), ESC "c" (reset the terminal), and BEL "AB".
  ImageBytes image = readFile(scene.dir.path() / "DISK.IMG");
  const std::string hostile = "\x1b]0;\x07X\x1b" "c" "\x07" "AB";
  setEntryName(image, entryOffset(image, "A.TXT"), hostile);
  writeFile(scene.dir.path() / "DISK.IMG", image);
  for (const char* locale : {"LANG=C", "LANG=C.UTF-8"}) {
    const RunResult listing = runFlopexOnPty({"DISK.IMG", "/I"}, scene.dir.path(), {locale}, {});
    // In UTF-8 the name becomes a host name of glyphs, so a second run asks
    // the overwrite question with the name in it; elsewhere it is refused.
    const bool utf8 = std::string(locale) != "LANG=C";
    const RunResult expanded = runFlopexOnPty({"DISK.IMG", "OUT", "/O"}, scene.dir.path(), {locale}, {});
    const RunResult asked = utf8 ? runFlopexOnPty({"DISK.IMG", "OUT"}, scene.dir.path(), {locale}, {{kQuestion, "n"}})
                                 : expanded;
    for (const RunResult* r : {&listing, &expanded, &asked}) {
      EXPECT_EQ(r->output.find('\x07'), std::string::npos) << locale << "\n" << r->output;
      EXPECT_EQ(r->output.find("\x1b]"), std::string::npos) << locale << "\n" << r->output;
      EXPECT_EQ(r->output.find("\x1b" "c"), std::string::npos) << locale << "\n" << r->output;
    }
    EXPECT_NE(listing.output.find(utf8 ? "←]0;•X←c •AB" : "?]0;?X?c ?AB"), std::string::npos)
        << locale << "\n" << listing.output;
    if (utf8) {
      EXPECT_NE(asked.output.find("Warning! ←]0;•X←c.•AB already exists."), std::string::npos) << asked.output;
    }
  }
}

TEST(Attacks, RemovedWorkingDirectoryIsNoTarget) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  WaitingScene scene;
  ASSERT_TRUE(scene.ready);
  const std::string name = "FLOPEX-GONE-" + std::to_string(::getpid());
  const std::string script = "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$1\" " + name;
  const RunResult r = runProgram("/bin/sh", {"-c", script, flopexBinary().string(),
                                             (scene.dir.path() / "DISK.IMG").string()},
                                 scene.dir.path(), {"LANG=C"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find(kCannotMakeTarget), std::string::npos) << r.output;
  std::error_code error;
  EXPECT_FALSE(fs::exists("/" + name, error));
  fs::remove_all("/" + name, error);
}

// Another process exchanges the target's A.TXT with a hard link and a
// symbolic link to a file outside, as fast as it can, while the program
// rewrites A.TXT with /O again and again.
TEST(Attacks, NamesExchangedDuringTheRunNeverWriteOutside) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  WaitingScene scene;
  ASSERT_TRUE(scene.ready);
  const fs::path out = scene.dir.path() / "OUT";
  const fs::path outside = scene.dir.path() / "OUTSIDE.TXT";
  writeFile(outside, {'k', 'e', 'e', 'p'});
  ::chmod(outside.c_str(), 0444);
  std::atomic<bool> running = true;
  std::thread exchanger([&] {
    const int dir = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
    for (unsigned i = 0; running; ++i) {
      const char* other = i % 2 == 0 ? "HARD" : "SOFT";
      // A fresh link to the outside file under the other name (a run may
      // have left a file of its own there), then swapped with A.TXT.
      ::unlinkat(dir, other, 0);
      if (i % 2 == 0) {
        ::linkat(AT_FDCWD, outside.c_str(), dir, other, 0);
      } else {
        ::symlinkat(outside.c_str(), dir, other);
      }
      ::renameat2(dir, "A.TXT", dir, other, RENAME_EXCHANGE);
    }
    ::close(dir);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    runFlopex({"DISK.IMG", "OUT", "/O", "/G"}, scene.dir.path());
    ++runs;
    struct stat info{};
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    ASSERT_EQ(text(readFile(outside)), "keep") << "after run " << runs;
    ASSERT_EQ(info.st_mode & 07777, 0444u) << "after run " << runs;
  }
  running = false;
  exchanger.join();
  std::cout << "race runs: " << runs << "\n";
  EXPECT_GT(runs, 10);
}

}  // namespace
}  // namespace flopex::testing
