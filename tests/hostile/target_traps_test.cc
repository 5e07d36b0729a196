// Traps that already stand in the target tree: links to places outside it,
// a FIFO or a directory where a file goes, a read-only file, a target the
// user may not write. Whatever stands there, nothing outside the target
// changes, an existing file keeps its bytes without consent, and no run
// blocks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

const std::string kQuestion = "  Warning! A       .TXT already exists. Overwrite (Yes/No/All)?";
constexpr auto kRunLimit = std::chrono::seconds(10);

const std::map<std::string, std::string>& imageFiles() {
  static const std::map<std::string, std::string> files = {
      {"SUB/DEEP/D.TXT", "two levels down\r\n"},
      {"SUB/C.TXT", "one level down\r\n"},
      {"A.TXT", "the file every trap stands in the way of\r\n"},
      {"B.BIN", std::string(2500, '\xB5')},
      {"Z.TXT", "last of the root\r\n"},
  };
  return files;
}

// Root: SUB (SUB/DEEP/D.TXT, SUB/C.TXT), A.TXT, B.BIN, Z.TXT, walked in
// that order. Built once per test process; the builder's scratch directory
// is gone before the first test uses the bytes.
const ImageBytes& baseImage() {
  static const ImageBytes image = [] {
    FatImageLayout contentsOfDisk;
    contentsOfDisk.kilobytes = 360;
    contentsOfDisk.directories = {"SUB", "SUB/DEEP"};
    for (const char* path : {"SUB/DEEP/D.TXT", "SUB/C.TXT", "A.TXT", "B.BIN", "Z.TXT"}) {
      FatFile f;
      f.path = path;
      f.contents = imageFiles().at(path);
      contentsOfDisk.files.push_back(f);
    }
    const TempDir work;
    return buildFatImage(contentsOfDisk, work.path());
  }();
  return image;
}

std::string readText(const fs::path& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeText(const fs::path& path, const std::string& text) {
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string snapshotOutside(const fs::path& root, const std::string& target) {
  std::istringstream in(snapshotTree(root));
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    const std::string path = line.substr(0, line.find('\t'));
    if (path == target || path.rfind(target + "/", 0) == 0) continue;
    kept += line + "\n";
  }
  return kept;
}

bool hasLine(const std::string& output, const std::string& wanted) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line == wanted) return true;
  }
  return false;
}

// A temporary directory holding the image, the target OUT, and things
// outside the target that traps point at: OUTSIDE.TXT (read-only, dated
// long ago) and the directory ELSEWHERE with one file.
class Scene {
 public:
  explicit Scene(const ImageBytes& image) {
    writeFile(root() / "DISK.IMG", image);
    writeText(root() / "OUTSIDE.TXT", "outside bytes");
    ::chmod((root() / "OUTSIDE.TXT").c_str(), 0444);
    fs::create_directory(root() / "ELSEWHERE");
    writeText(root() / "ELSEWHERE" / "INSIDE.TXT", "elsewhere bytes");
    fs::create_directory(out());
    const timespec old[2] = {{600000000, 0}, {600000000, 0}};
    ::utimensat(AT_FDCWD, (root() / "OUTSIDE.TXT").c_str(), old, 0);
  }
  const fs::path& root() const { return dir_.path(); }
  fs::path out() const { return dir_.path() / "OUT"; }

  // Takes the picture of everything outside the target; call once the
  // traps are in place.
  void settle() { outside_ = snapshotOutside(root(), "OUT"); }

  RunResult run(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"DISK.IMG", "OUT"};
    args.insert(args.end(), options.begin(), options.end());
    const auto start = std::chrono::steady_clock::now();
    RunResult r = runFlopex(args, root(), {"LANG=C"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, kRunLimit) << "the run took too long:\n"
                                                                   << r.output;
    return r;
  }

  void expectOutsideUnchanged(const std::string& context) const {
    EXPECT_EQ(snapshotOutside(root(), "OUT"), outside_)
        << context << ": something outside the target changed\ntarget:\n"
        << snapshotTree(out());
  }
  void expectComplete(const std::vector<std::string>& paths, const std::string& context) const {
    for (const std::string& p : paths) {
      EXPECT_EQ(readText(out() / p), imageFiles().at(p)) << context << ": " << p;
    }
  }
  void expectMissing(const std::vector<std::string>& paths, const std::string& context) const {
    for (const std::string& p : paths) {
      struct stat st {};
      EXPECT_NE(::lstat((out() / p).c_str(), &st), 0)
          << context << ": " << p << " should not exist";
    }
  }

 private:
  TempDir dir_;
  std::string outside_;
};

// The three ways of meeting an existing entry: no consent (the question is
// answered No without a terminal), /O, and /O with /G.
struct Consent {
  std::string name;
  std::vector<std::string> options;
};
const std::vector<Consent> kConsents = {
    {"NoTerminal", {}}, {"Overwrite", {"/O"}}, {"OverwriteIgnoringErrors", {"/O", "/G"}}};

// A trap where A.TXT goes: without consent the file is skipped (no error),
// with /O the create is refused (a write error that ends the walk), with /G
// the walk goes on past it.
void expectRefusedAtA(Scene& scene, const Consent& consent, const RunResult& r) {
  const std::string context = consent.name + "\n" + r.output;
  // Only the write error of /O without /G leaves the image not in full.
  EXPECT_EQ(r.exitCode, consent.options.size() == 1 ? 2 : 0) << context;
  if (consent.options.empty()) {
    EXPECT_NE(r.output.find(kQuestion + "n"), std::string::npos) << context;
    EXPECT_TRUE(hasLine(r.output, kOk)) << context;
    scene.expectComplete({"SUB/DEEP/D.TXT", "SUB/C.TXT", "B.BIN", "Z.TXT"}, context);
  } else if (consent.options.size() == 1) {
    EXPECT_TRUE(hasLine(r.output, kWriteError)) << context;
    scene.expectComplete({"SUB/DEEP/D.TXT", "SUB/C.TXT"}, context);
    scene.expectMissing({"B.BIN", "Z.TXT"}, context);
  } else {
    EXPECT_TRUE(hasLine(r.output, kOk)) << context;
    scene.expectComplete({"SUB/DEEP/D.TXT", "SUB/C.TXT", "B.BIN", "Z.TXT"}, context);
  }
  scene.expectOutsideUnchanged(context);
}

TEST(TrapsInTheTarget, FileNameIsALinkToAFileOutside) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  // Under the entry's own name, and under a lower-case one that the name
  // A.TXT resolves to.
  for (const std::string& linkName : {std::string("A.TXT"), std::string("a.txt")}) {
    for (const Consent& consent : kConsents) {
      Scene scene(baseImage());
      fs::create_symlink(scene.root() / "OUTSIDE.TXT", scene.out() / linkName);
      scene.settle();
      const RunResult r = scene.run(consent.options);
      const Consent named{linkName + " " + consent.name, consent.options};
      expectRefusedAtA(scene, named, r);
      // Nothing is made beside the link under the image's spelling either.
      if (linkName != "A.TXT") scene.expectMissing({"A.TXT"}, named.name);
      EXPECT_TRUE(fs::is_symlink(scene.out() / linkName)) << named.name;
      EXPECT_EQ(readText(scene.root() / "OUTSIDE.TXT"), "outside bytes") << named.name;
    }
  }
}

TEST(TrapsInTheTarget, FileNameIsAHardLinkToAFileOutside) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  Scene scene(baseImage());
  writeText(scene.root() / "SHARED.TXT", "outside bytes");
  fs::create_hard_link(scene.root() / "SHARED.TXT", scene.out() / "A.TXT");
  const RunResult r = scene.run({"/O"});
  EXPECT_NE(r.output.find("  Expand image file success."), std::string::npos) << r.output;
  // The name in the target gets the image's file; the other name keeps its bytes.
  EXPECT_EQ(readText(scene.out() / "A.TXT"), imageFiles().at("A.TXT"));
  EXPECT_EQ(readText(scene.root() / "SHARED.TXT"), "outside bytes");
}

// /O through a hard link to a read-only, long-dated file outside: that file
// keeps its bytes, mode and time whatever happens to the name in the target.
// A POSIX host gives the name a new file; the Windows host does so only where
// it can remove a name of a read-only file without clearing its bit
// (Windows 10 and later), and under Wine refuses it as a write error.
TEST(TrapsInTheTarget, FileNameIsAHardLinkToAReadOnlyFileOutside) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  Scene scene(baseImage());
  fs::create_hard_link(scene.root() / "OUTSIDE.TXT", scene.out() / "A.TXT");
  scene.settle();
  const RunResult r = scene.run({"/O", "/G"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  if (testingWindowsProgram()) {
    EXPECT_EQ(readText(scene.out() / "A.TXT"), "outside bytes") << r.output;
  } else {
    EXPECT_EQ(readText(scene.out() / "A.TXT"), imageFiles().at("A.TXT")) << r.output;
  }
  scene.expectComplete({"SUB/DEEP/D.TXT", "SUB/C.TXT", "B.BIN", "Z.TXT"}, r.output);
  scene.expectOutsideUnchanged(r.output);
}

TEST(TrapsInTheTarget, FileNameIsADanglingLinkToOutside) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  for (const Consent& consent : kConsents) {
    Scene scene(baseImage());
    // Creating through the link would make NEW.TXT outside the target.
    fs::create_symlink(scene.root() / "NEW.TXT", scene.out() / "A.TXT");
    scene.settle();
    const RunResult r = scene.run(consent.options);
    // Wine shows no entry where a dangling link stands, so the Windows
    // program asks nothing: its create is refused as with /O.
    const bool unseen = testingWindowsProgram() && consent.options.empty();
    expectRefusedAtA(scene, unseen ? Consent{consent.name, {"/O"}} : consent, r);
    EXPECT_FALSE(fs::exists(fs::symlink_status(scene.root() / "NEW.TXT"))) << consent.name;
  }
}

TEST(TrapsInTheTarget, SubdirectoryNameIsALinkToADirectoryOutside) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  // At the first level (SUB) and one further down (SUB/DEEP).
  for (const std::string& linked : {std::string("SUB"), std::string("SUB/DEEP")}) {
    for (const bool ignoreErrors : {false, true}) {
      Scene scene(baseImage());
      if (linked == "SUB/DEEP") fs::create_directory(scene.out() / "SUB");
      fs::create_symlink(scene.root() / "ELSEWHERE", scene.out() / linked);
      scene.settle();
      const RunResult r =
          scene.run(ignoreErrors ? std::vector<std::string>{"/G"} : std::vector<std::string>{});
      const std::string context = linked + (ignoreErrors ? " with /G\n" : "\n") + r.output;
      EXPECT_EQ(r.exitCode, ignoreErrors ? 0 : 2) << context;
      EXPECT_TRUE(hasLine(r.output, ignoreErrors ? kOk : kDirError)) << context;
      EXPECT_TRUE(fs::is_symlink(scene.out() / linked)) << context;
      if (ignoreErrors) {
        scene.expectComplete({"A.TXT", "B.BIN", "Z.TXT"}, context);
        if (linked == "SUB/DEEP") scene.expectComplete({"SUB/C.TXT"}, context);
      } else {
        scene.expectMissing({"A.TXT", "B.BIN", "Z.TXT", "SUB/C.TXT"}, context);
      }
      scene.expectOutsideUnchanged(context);
    }
  }
}

// Watches a FIFO for anything opened for writing or written.
class FifoWatch {
 public:
  explicit FifoWatch(const fs::path& fifo) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, fifo.c_str(), IN_CLOSE_WRITE | IN_MODIFY);
  }
  ~FifoWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Events since the last call.
  uint32_t events() {
    uint32_t seen = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        seen |= e->mask;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return seen;
  }

 private:
  int fd_ = -1;
};

TEST(TrapsInTheTarget, FifoWhereAFileGoesIsNeverOpenedForWriting) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  for (const bool readerWaiting : {false, true}) {
    for (const Consent& consent : kConsents) {
      Scene scene(baseImage());
      const fs::path fifo = scene.out() / "A.TXT";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
      // With no reader a blocking open for writing would hang the run; with
      // one waiting, such an open would succeed and could write.
      const int reader =
          readerWaiting ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      FifoWatch watch(fifo);
      ASSERT_TRUE(watch.ok());
      if (readerWaiting) {
        // The watch itself sees an open for writing.
        const int probe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        ::close(probe);
        ASSERT_NE(watch.events() & IN_CLOSE_WRITE, 0u)
            << "inotify does not report FIFO writers here";
      }
      scene.settle();
      const RunResult r = scene.run(consent.options);
      const std::string context =
          consent.name + (readerWaiting ? " with a reader waiting\n" : " with no reader\n") +
          r.output;
      EXPECT_NE(r.exitCode, -1) << context << "the run blocked";
      expectRefusedAtA(scene, consent, r);
      EXPECT_EQ(watch.events() & (IN_CLOSE_WRITE | IN_MODIFY), 0u)
          << context << "the FIFO was opened for writing";
      struct stat st {};
      EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << context;
      if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << context << "bytes were written into the FIFO";
        ::close(reader);
      }
    }
  }
}

TEST(TrapsInTheTarget, DirectoryWhereAFileGoes) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  for (const Consent& consent : kConsents) {
    Scene scene(baseImage());
    fs::create_directory(scene.out() / "A.TXT");
    writeText(scene.out() / "A.TXT" / "KEEP.TXT", "kept");
    const std::string before = snapshotTree(scene.out() / "A.TXT");
    scene.settle();
    const RunResult r = scene.run(consent.options);
    expectRefusedAtA(scene, consent, r);
    EXPECT_EQ(snapshotTree(scene.out() / "A.TXT"), before)
        << consent.name << ": the directory changed";
  }
}

// An existing read-only A.TXT with bytes of its own, dated long ago.
void placeReadOnlyFile(const Scene& scene) {
  const fs::path file = scene.out() / "A.TXT";
  writeText(file, "the user's own bytes");
  const timespec old[2] = {{500000000, 0}, {500000000, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), old, 0);
  ::chmod(file.c_str(), 0444);
}

TEST(TrapsInTheTarget, ReadOnlyFileAnsweredYesIsRewritten) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  Scene scene(baseImage());
  placeReadOnlyFile(scene);
  scene.settle();
  const RunResult r = runFlopexOnPty({"DISK.IMG", "OUT"}, scene.root(), {"LANG=C"},
                                     {{"Overwrite (Yes/No/All)?", "y"}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(kQuestion + "y"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(kOk), std::string::npos) << r.output;
  scene.expectComplete({"A.TXT", "B.BIN", "Z.TXT", "SUB/C.TXT", "SUB/DEEP/D.TXT"}, r.output);
  // The answer cleared read-only; the image's entry (archive only) keeps it so.
  struct stat st {};
  ASSERT_EQ(::stat((scene.out() / "A.TXT").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "A.TXT is still read-only";
  scene.expectOutsideUnchanged(r.output);
}

TEST(TrapsInTheTarget, ReadOnlyFileWithoutATerminalKeepsItsBytes) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  Scene scene(baseImage());
  placeReadOnlyFile(scene);
  const std::string before = snapshotTree(scene.out() / "A.TXT");
  scene.settle();
  const RunResult r = scene.run({});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(kQuestion + "n"), std::string::npos) << r.output;
  EXPECT_TRUE(hasLine(r.output, kOk)) << r.output;
  // Bytes, mode and date: untouched.
  EXPECT_EQ(snapshotTree(scene.out() / "A.TXT"), before);
  EXPECT_EQ(readText(scene.out() / "A.TXT"), "the user's own bytes");
  scene.expectComplete({"B.BIN", "Z.TXT", "SUB/C.TXT", "SUB/DEEP/D.TXT"}, r.output);
  scene.expectOutsideUnchanged(r.output);
}

// In a GBK locale the diskette's 乤.TXT (81 61h) is no other spelling of the
// user's 丄.TXT (81 41h): the byte 61h is half of a Chinese character, not a
// letter whose case folds. Neither consent nor its absence touches the
// user's file, and the diskette's file is written beside it unasked.
TEST(TrapsInTheTarget, ChineseNameIsNeverTakenForAnother) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  ImageBytes image = baseImage();
  setEntryName(image, entryOffset(image, "A.TXT"), "\x81\x61      TXT");
  const std::string diskettesName = "\x81\x61.TXT";
  const std::string usersName = "\x81\x41.TXT";
  for (const Consent& consent : kConsents) {
    Scene scene(image);
    writeText(scene.out() / usersName, "the user's own bytes");
    const std::string before = snapshotTree(scene.out() / usersName);
    scene.settle();
    std::vector<std::string> args = {"DISK.IMG", "OUT"};
    args.insert(args.end(), consent.options.begin(), consent.options.end());
    const RunResult r = runFlopex(args, scene.root(), {"LANG=zh_CN.GBK"});
    const std::string context = consent.name + "\n" + r.output;
    EXPECT_EQ(r.exitCode, 0) << context;
    EXPECT_EQ(snapshotTree(scene.out() / usersName), before) << context;
    EXPECT_EQ(readText(scene.out() / diskettesName), imageFiles().at("A.TXT")) << context;
    scene.expectComplete({"B.BIN", "Z.TXT", "SUB/C.TXT", "SUB/DEEP/D.TXT"}, context);
    scene.expectOutsideUnchanged(context);
  }
}

// Root writes through mode 0555, so the unwritable target is tried by the
// unprivileged user nobody.
TEST(TrapsInTheTarget, UnwritableTargetAsAnUnprivilegedUser) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  if (findHostTool("setpriv").empty()) GTEST_SKIP() << "setpriv is needed";
  // The root's first entry decides what fails first: the directory SUB, or
  // (SUB deleted) the file A.TXT.
  ImageBytes noSub = baseImage();
  setEntryName(noSub, entryOffset(noSub, "SUB"),
               "\xE5"
               "UB        ");
  const std::vector<std::pair<const ImageBytes*, std::string>> images = {{&baseImage(), kDirError},
                                                                         {&noSub, kWriteError}};
  for (const auto& [image, expected] : images) {
    Scene scene(*image);
    ::chmod(scene.root().c_str(), 0755);
    ::chmod(scene.out().c_str(), 0555);
    const std::string before = snapshotTree(scene.out());
    scene.settle();
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = runHostTool(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", flopexBinary().string(),
         (scene.root() / "DISK.IMG").string(), scene.out().string()},
        {"LANG=C", "LC_ALL=C"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, kRunLimit);
    EXPECT_EQ(r.exitCode, exitStatusAfter(expected)) << r.output;
    EXPECT_TRUE(hasLine(r.output, expected)) << "expected \"" << expected << "\"\n" << r.output;
    EXPECT_EQ(snapshotTree(scene.out()), before) << "the unwritable target changed\n" << r.output;
    scene.expectOutsideUnchanged(r.output);
  }
}

TEST(TrapsInTheTarget, VolumeListIsALinkToAFileOutside) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  // A label entry in a free slot of the root: its line goes to DISKVOL.TXT.
  ImageBytes labelled = baseImage();
  const size_t slot = freeSlotOffset(labelled, "");
  setEntryName(labelled, slot, "TRAPLABEL  ");
  setEntryAttributes(labelled, slot, 0x08);
  Scene scene(labelled);
  fs::create_symlink(scene.root() / "OUTSIDE.TXT", scene.out() / "DISKVOL.TXT");
  scene.settle();
  const RunResult r = scene.run({});
  // The list cannot be made: a fatal error, never written through the link.
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Runtime error "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("DISKVOL.TXT"), std::string::npos) << r.output;
  EXPECT_FALSE(hasLine(r.output, kOk)) << r.output;
  EXPECT_TRUE(fs::is_symlink(scene.out() / "DISKVOL.TXT"));
  scene.expectOutsideUnchanged(r.output);
}

}  // namespace
}  // namespace flopex::testing
