// /R never replaces what the user did not agree to lose: a file that
// appears under the output's name while the plain image is written, a
// second run converting onto the same name at the same time, a node that
// is no plain file. An interrupted conversion leaves nothing behind, and
// the temporary name leaves room for an output name of 255 bytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/console_keys.h"
#include "platform/posix/posix_host.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_directory.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

const std::string kConverted = "  Convert image file success.\n";
const std::string kQuestion = "  Warning! OUT.IMA already exists. Overwrite (Yes/No/All)?";

// A plain image of many sectors and no FAT file system (no sectors per
// FAT): all of it is converted, which takes long enough to act during it.
Bytes largeImageWithoutFat() {
  Bytes image(48u << 20, 0x4D);
  const Bytes boot = syntheticDisk(kShape1440K, 5);
  std::copy_n(boot.begin(), 512, image.begin());
  image[22] = 0;
  image[23] = 0;
  return image;
}

// flopex started in dir without a terminal; its output goes nowhere.
pid_t startFlopex(const fs::path& dir, const std::vector<std::string>& args) {
  const std::string binary = flopexBinary().string();
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    char lang[] = "LANG=C";
    char* env[] = {lang, nullptr};
    execve(binary.c_str(), raw.data(), env);
    _exit(127);
  }
  return pid;
}

// Waits until a file whose name holds ".flopex-" is made in the
// directory watched; false after ten seconds.
bool temporaryFileMade(int watch) {
  alignas(inotify_event) char buffer[4096];
  struct pollfd ready{watch, POLLIN, 0};
  while (poll(&ready, 1, 10000) == 1) {
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name).find(".flopex-") != std::string::npos) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// Runs flopex on a large image and, as soon as its temporary file exists,
// stops it, does `act` to it (by its pid) and lets it go on; the wait
// status. A signal sent while it is stopped arrives when it goes on.
int actWhileConverting(const fs::path& dir, const std::vector<std::string>& args,
                       const std::function<void(pid_t)>& act) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  inotify_add_watch(watch, dir.c_str(), IN_CREATE);
  const pid_t pid = startFlopex(dir, args);
  int status = 0;
  if (temporaryFileMade(watch)) {
    kill(pid, SIGSTOP);
    EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    EXPECT_TRUE(WIFSTOPPED(status)) << "ended before it could be stopped: status " << status;
    act(pid);
    kill(pid, SIGCONT);
  } else {
    ADD_FAILURE() << "no temporary file was made";
  }
  waitpid(pid, &status, 0);
  ::close(watch);
  return status;
}

class ConversionReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!flopexBinaryExists()) GTEST_SKIP() << "flopex not built";
    if (testingWindowsProgram()) GTEST_SKIP() << "POSIX processes, nodes and signals";
  }
};

TEST_F(ConversionReplacementTest, InterruptedConversionLeavesNothing) {
  TempDir dir;
  writeFile(dir.path() / "BIG.IMG", largeImageWithoutFat());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const int status = actWhileConverting(dir.path(), {"BIG.IMG", "OUT.IMA", "/R"},
                                          [signal](pid_t pid) { kill(pid, signal); });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"BIG.IMG"});
  }
}

// Something made under the output's name while the image is written is
// asked about (no terminal: No) and kept.
TEST_F(ConversionReplacementTest, FileMadeDuringTheRunIsNotReplacedWithoutConsent) {
  TempDir dir;
  writeFile(dir.path() / "BIG.IMG", largeImageWithoutFat());
  const Bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"/N"}}) {
    SCOPED_TRACE(options.empty() ? "no option" : options[0]);
    std::vector<std::string> args{"BIG.IMG", "OUT.IMA", "/R"};
    args.insert(args.end(), options.begin(), options.end());
    const int status = actWhileConverting(dir.path(), args, [&](pid_t) {
      writeFile(dir.path() / "OUT.IMA", theirs);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
    EXPECT_TRUE(readFile(dir.path() / "OUT.IMA") == theirs);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"BIG.IMG", "OUT.IMA"}));
    fs::remove(dir.path() / "OUT.IMA");
  }
}

// The bytes of a file as text, without the CRs a Windows program writes.
std::string textOf(const fs::path& path) {
  const Bytes bytes = readFile(path);
  std::string text;
  for (const uint8_t byte : bytes) {
    if (byte != '\r') text.push_back(static_cast<char>(byte));
  }
  return text;
}

// Two runs onto one name at once: one puts its image there, the other is
// asked (no terminal: No) and says so; never do both claim success. Run
// under Wine too, through its runner.
TEST(ConversionRaceTest, TwoRunsOntoOneNameNeverBothSucceed) {
  if (!flopexBinaryExists()) GTEST_SKIP() << "flopex not built";
  TempDir dir;
  const Bytes a = syntheticDisk(kShape2880K, 61);
  const Bytes b = syntheticDisk(kShape2880K, 67);
  writeFile(dir.path() / "A.IMG", a);
  writeFile(dir.path() / "B.IMG", b);
  // $0 is the program, $1 the runner that starts it (none for a POSIX one).
  const std::string run = "${1:+\"$1\"} \"$0\"";
  const std::string script = "cd '" + dir.path().string() + "' && (" + run + " A.IMG SAME.IMA /R; echo $?) > A.OUT & " +
                             "cd '" + dir.path().string() + "' && (" + run + " B.IMG SAME.IMA /R; echo $?) > B.OUT & wait";
  // Wine takes seconds to start a program: fewer rounds there.
  const int rounds = testingWindowsProgram() ? 10 : 20;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(dir.path() / "SAME.IMA");
    ASSERT_EQ(runHostTool({"sh", "-c", script, flopexBinary().string(), flopexRunner()}, {"LANG=C"}).exitCode, 0);
    const std::string outA = textOf(dir.path() / "A.OUT");
    const std::string outB = textOf(dir.path() / "B.OUT");
    const bool aDone = outA.ends_with(kConverted + "0\n");
    const bool bDone = outB.ends_with(kConverted + "0\n");
    EXPECT_NE(aDone, bDone) << outA << outB;
    const std::string refused = "SAME.IMA already exists. Overwrite (Yes/No/All)?n\n2\n";
    EXPECT_TRUE((aDone ? outB : outA).ends_with(refused)) << outA << outB;
    EXPECT_TRUE(readFile(dir.path() / "SAME.IMA") == (aDone ? a : b));
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"A.IMG", "A.OUT", "B.IMG", "B.OUT", "SAME.IMA"}));
  }
}

// /R /O onto a FIFO, a link or a device: refused unopened, the node as it
// was; a FIFO opened for writing would hold the run.
TEST_F(ConversionReplacementTest, NodesThatAreNoPlainFileAreRefused) {
  const Bytes image = syntheticDisk(kShape720K, 71);
  struct Case {
    const char* label;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    fs::file_type type;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { return mkfifo(p.c_str(), 0666) == 0; }, fs::file_type::fifo},
      {"link to a file",
       [](const fs::path& p) {
         writeFile(p.parent_path() / "TARGET.TXT", {'k', 'e', 'e', 'p'});
         fs::create_symlink("TARGET.TXT", p);
         return true;
       },
       fs::file_type::symlink},
      {"link to nothing", [](const fs::path& p) { fs::create_symlink("NOWHERE", p); return true; },
       fs::file_type::symlink},
      {"character device",
       [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       fs::file_type::character},
  };
  for (const Case& c : cases) {
    for (const bool chinese : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (chinese ? ", Chinese" : ""));
      TempDir dir;
      writeFile(dir.path() / "DISK.IMG", image);
      if (!c.make(dir.path() / "OUT.IMA")) {
        std::printf("%s: cannot be made here, not tried\n", c.label);
        continue;
      }
      const RunResult run = runFlopex({"DISK.IMG", "OUT.IMA", "/R", "/O"}, dir.path(),
                                      {chinese ? "LANG=zh_CN.UTF-8" : "LANG=C"});
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_TRUE(run.output.ends_with(chinese ? "  目标磁盘写错误.\n" : kWriteError + "\n")) << run.output;
      EXPECT_EQ(fs::symlink_status(dir.path() / "OUT.IMA").type(), c.type);
      if (fs::exists(dir.path() / "TARGET.TXT")) {
        EXPECT_TRUE(readFile(dir.path() / "TARGET.TXT") == Bytes({'k', 'e', 'e', 'p'}));
      }
      for (const std::string& name : namesIn(dir.path())) EXPECT_EQ(name.find(".flopex-"), std::string::npos);
    }
  }
}

TEST_F(ConversionReplacementTest, OutputNameOf255Bytes) {
  const Bytes raw = syntheticDisk(kShape360K, 73);
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", raw);
  const std::string name = std::string(251, 'L') + ".IMA";
  const RunResult run = runFlopex({"DISK.IMG", name, "/R"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(readFile(dir.path() / name) == raw);
}

// --- In-process: what stands under the name changes before the commit ---

// The POSIX host on which something happens just before the first key is
// read, or just before the plain image is put in place; keys come from a
// script, then there is no keyboard. The console is recorded.
class ChangingHost : public ForwardingHost {
 public:
  struct Changes {
    std::function<void()> atFirstKey;
    std::function<void()> atCommit;
  };
  ChangingHost(HostServices inner, Changes changes, std::string keys)
      : ForwardingHost(inner), changes_(std::move(changes)), keys_(std::move(keys)) {}

  CommitResult commitTemporaryFile(Handle file, const std::optional<FileIdentity>& replacing) override {
    if (changes_.atCommit) std::exchange(changes_.atCommit, nullptr)();
    return ForwardingHost::commitTemporaryFile(file, replacing);
  }
  int readKey() override {
    if (changes_.atFirstKey) std::exchange(changes_.atFirstKey, nullptr)();
    if (keys_.empty()) return kNoKeyboard;
    const int key = static_cast<unsigned char>(keys_.front());
    keys_.erase(0, 1);
    return key;
  }
  void writeOutput(std::string_view bytes) override { output_ += bytes; }
  const std::string& output() const { return output_; }

 private:
  Changes changes_;
  std::string keys_;
  std::string output_;
};

struct InProcessRun {
  int exitCode;
  std::string output;
};

InProcessRun runChanging(const fs::path& dir, ChangingHost::Changes changes, const std::string& keys,
                         const std::vector<std::string>& args) {
  WorkingDirectory here(dir);
  PosixHost posix;
  ChangingHost host(posix, std::move(changes), keys);
  const int exitCode = runProgram(host, args);
  return {exitCode, host.output()};
}

// The output's directory exchanged for a link to the image's directory
// while the question waits or while the image is written: the check that
// the output is not the image, the temporary file and the rename all stay
// in the directory first looked at, and the image is never touched.
TEST(ConversionReplacement, OutputDirectoryIsHeldThroughTheRun) {
  const Bytes raw = syntheticDisk(kShape720K, 83);
  const Bytes mine{'m', 'i', 'n', 'e'};
  for (const bool whileAsking : {true, false}) {
    SCOPED_TRACE(whileAsking ? "while the question waits" : "while the image is written");
    TempDir dir;
    fs::create_directory(dir.path() / "IMG");
    fs::create_directory(dir.path() / "OUTD");
    writeFile(dir.path() / "IMG" / "DISK.IMA", raw);
    if (whileAsking) writeFile(dir.path() / "OUTD" / "DISK.IMA", mine);
    auto exchange = [&] {
      fs::rename(dir.path() / "OUTD", dir.path() / "OUTD.OLD");
      fs::create_directory_symlink("IMG", dir.path() / "OUTD");
    };
    ChangingHost::Changes changes;
    (whileAsking ? changes.atFirstKey : changes.atCommit) = exchange;
    const InProcessRun run =
        runChanging(dir.path(), changes, "y", {"IMG/DISK.IMA", "OUTD/DISK.IMA", "/R"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.ends_with(kConverted)) << run.output;
    EXPECT_TRUE(readFile(dir.path() / "IMG" / "DISK.IMA") == raw);
    EXPECT_EQ(namesIn(dir.path() / "IMG"), std::vector<std::string>{"DISK.IMA"});
    EXPECT_TRUE(readFile(dir.path() / "OUTD.OLD" / "DISK.IMA") == raw);
    EXPECT_EQ(namesIn(dir.path() / "OUTD.OLD"), std::vector<std::string>{"DISK.IMA"});
  }
}

TEST(ConversionReplacement, ChangeUnderTheNameIsAskedAboutAgain) {
  const Bytes raw = syntheticDisk(kShape720K, 79);
  const Bytes mine{'m', 'i', 'n', 'e'};
  const Bytes theirs{'t', 'h', 'e', 'i', 'r', 's'};
  struct Case {
    const char* label;
    bool existsBefore;
    std::vector<std::string> options;
    std::string keys;
    std::string tail;
    int exitCode;
    bool replaced;
  };
  const Case cases[] = {
      {"appeared, no keyboard", false, {}, "", kQuestion + "n\n", 2, false},
      {"appeared, /N", false, {"/N"}, "", "", 2, false},
      {"appeared, key Y", false, {}, "y", kQuestion + "y\n" + kConverted, 0, true},
      {"appeared, /O", false, {"/O"}, "", kConverted, 0, true},
      {"another file for the one consented to", true, {}, "y", kQuestion + "y\n" + kQuestion + "n\n", 2,
       false},
      {"another file for the one consented to, Y again", true, {}, "yy",
       kQuestion + "y\n" + kQuestion + "y\n" + kConverted, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeFile(dir.path() / "DISK.IMG", writeCopyqm(raw));
    if (c.existsBefore) writeFile(dir.path() / "OUT.IMA", mine);
    // A new file under the name: written aside and renamed over it.
    auto change = [&] {
      writeFile(dir.path() / "THEIRS.NEW", theirs);
      fs::rename(dir.path() / "THEIRS.NEW", dir.path() / "OUT.IMA");
    };
    std::vector<std::string> args{"DISK.IMG", "OUT.IMA", "/R"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const InProcessRun run = runChanging(dir.path(), {nullptr, change}, c.keys, args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.output.ends_with("720K disk\n" + c.tail)) << run.output;
    EXPECT_TRUE(readFile(dir.path() / "OUT.IMA") == (c.replaced ? raw : theirs));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"DISK.IMG", "OUT.IMA"}));
  }
}

}  // namespace
}  // namespace flopex::testing
