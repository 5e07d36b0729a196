// Entries of the target tree swapped by another process between the look
// and the open: whatever takes the name at any step, the file outside the
// tree keeps its bytes, mode and attribute text, and nothing blocks.

#include "platform/posix/posix_own_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kOutsideBytes = "outside bytes";

void put(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string attributeText(const fs::path& path) {
  char text[16] = {};
  const ssize_t got = ::lgetxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text);
  return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
}

// The tree: OUT (held open, with A.TXT, a file of its own) and, outside
// it, OUTSIDE.TXT (read-only, hidden by its attribute text) that the
// swaps point at.
class Scene {
 public:
  Scene() {
    fs::create_directory(out());
    put(out() / "A.TXT", "old bytes of the tree");
    put(outside(), kOutsideBytes);
    ::setxattr(outside().c_str(), "user.DOSATTRIB", "0x02", 4, 0);
    ::chmod(outside().c_str(), 0444);
    outsideMode_ = mode(outside());
    outsideText_ = attributeText(outside());
    directory_ = ::open(out().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~Scene() { ::close(directory_); }
  fs::path out() const { return dir_.path() / "OUT"; }
  fs::path outside() const { return dir_.path() / "OUTSIDE.TXT"; }
  fs::path target() const { return out() / "A.TXT"; }
  int directory() const { return directory_; }

  static unsigned mode(const fs::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode) : 0;
  }
  void expectOutsideKept(const std::string& context) const {
    EXPECT_EQ(slurp(outside()), kOutsideBytes) << context;
    EXPECT_EQ(mode(outside()), outsideMode_) << context;
    EXPECT_EQ(attributeText(outside()), outsideText_) << context;
  }

 private:
  TempDir dir_;
  unsigned outsideMode_ = 0;
  std::string outsideText_;
  int directory_ = -1;
};

// What takes the name of A.TXT.
struct Swap {
  const char* name;
  std::function<void(const Scene&)> make;
};
const std::vector<Swap> kSwaps = {
    {"hard link", [](const Scene& s) { fs::create_hard_link(s.outside(), s.target()); }},
    {"symbolic link", [](const Scene& s) { fs::create_symlink(s.outside(), s.target()); }},
    {"FIFO", [](const Scene& s) { ::mkfifo(s.target().c_str(), 0666); }},
};

class SwapAt : public OwnFileProbe {
 public:
  SwapAt(const Scene& scene, const Swap& swap, OwnFileStep step) : scene_(scene), swap_(swap), step_(step) {}
  void reached(OwnFileStep step) override {
    if (step != step_ || done_) return;
    done_ = true;
    fs::remove(scene_.target());
    swap_.make(scene_);
  }

 private:
  const Scene& scene_;
  const Swap& swap_;
  OwnFileStep step_;
  bool done_ = false;
};

// Writes through what was opened, as the walk would.
void writeAndClose(const OwnFile& file) {
  if (file.fd < 0) return;
  EXPECT_EQ(::write(file.fd, "new", 3), 3);
  ::close(file.fd);
}

TEST(OwnFileRace, NameSwappedAtEveryStepIsNeverWrittenThrough) {
  const std::vector<std::pair<const char*, OwnFileStep>> steps = {
      {"after the look", OwnFileStep::Looked},
      {"after the open", OwnFileStep::Opened},
      {"after the unlink", OwnFileStep::Unlinked}};
  using Opener = OwnFile (*)(int, const std::string&, OwnFileProbe*);
  const std::vector<std::pair<const char*, Opener>> openers = {{"rewrite", &replaceFile},
                                                               {"append", &replaceFileForAppend}};
  for (const auto& [openerName, open] : openers) {
    for (const Swap& swap : kSwaps) {
      for (const auto& [stepName, step] : steps) {
        // A.TXT alone, or with a second name in the tree that keeps its bytes.
        for (const bool shared : {false, true}) {
          Scene scene;
          if (shared) fs::create_hard_link(scene.target(), scene.out() / "TWIN.TXT");
          const std::string context = std::string(openerName) + ", " + swap.name + " " + stepName +
                                      (shared ? ", A.TXT shared" : "");
          SwapAt probe(scene, swap, step);
          writeAndClose(open(scene.directory(), "A.TXT", &probe));
          scene.expectOutsideKept(context);
          if (shared) {
            EXPECT_EQ(slurp(scene.out() / "TWIN.TXT"), "old bytes of the tree") << context;
          }
        }
      }
    }
  }
}

// What already stands where a file goes, before any race.
TEST(OwnFileRace, ExistingEntriesAreRewrittenOnlyWhenTheyAreTheTreesOwnFiles) {
  struct Case {
    const char* name;
    std::function<void(const Scene&)> place;
    bool written;  // A.TXT holds the new bytes afterwards
  };
  const std::vector<Case> cases = {
      {"own file", [](const Scene&) {}, true},
      {"read-only own file", [](const Scene& s) { ::chmod(s.target().c_str(), 0444); }, true},
      {"hard link to outside",
       [](const Scene& s) { fs::remove(s.target()), fs::create_hard_link(s.outside(), s.target()); }, true},
      {"symbolic link to outside",
       [](const Scene& s) { fs::remove(s.target()), fs::create_symlink(s.outside(), s.target()); }, false},
      {"FIFO", [](const Scene& s) { fs::remove(s.target()), ::mkfifo(s.target().c_str(), 0666); }, false},
      {"directory", [](const Scene& s) { fs::remove(s.target()), fs::create_directory(s.target()); }, false},
      {"gone", [](const Scene& s) { fs::remove(s.target()); }, true},
  };
  for (const Case& c : cases) {
    Scene scene;
    c.place(scene);
    const OwnFile file = replaceFile(scene.directory(), "A.TXT");
    EXPECT_EQ(file.fd >= 0, c.written) << c.name;
    writeAndClose(file);
    if (c.written) {
      EXPECT_EQ(slurp(scene.target()), "new") << c.name;
    }
    scene.expectOutsideKept(c.name);
  }
}

}  // namespace
}  // namespace flopex

#include "platform/posix/posix_host.h"

namespace flopex {
namespace {

// Every way the tree is written, with hostile names and with every kind of
// entry already standing where the name goes; after each case nothing
// outside OUT has changed.
TEST(OwnFileRace, HostileNamesAndEntriesThroughTheHostServicesLeaveTheOutsideAlone) {
  const std::vector<std::string> names = {"A       .TXT", "..      .   ", ".       .   ", "A/B     .TXT",
                                          "\\X      .TXT", "C:X     .TXT", "        .   ",
                                          std::string("N\0M     .TXT", 12)};
  const std::vector<Swap> entries = {
      {"nothing", [](const Scene& s) { fs::remove(s.target()); }},
      {"own file", [](const Scene&) {}},
      {"read-only file", [](const Scene& s) { ::chmod(s.target().c_str(), 0444); }},
      {"directory", [](const Scene& s) { fs::remove(s.target()), fs::create_directory(s.target()); }},
      {"link to a directory outside",
       [](const Scene& s) { fs::remove(s.target()), fs::create_directory_symlink(s.out().parent_path(), s.target()); }},
  };
  std::vector<Swap> all = entries;
  all.insert(all.end(), kSwaps.begin(), kSwaps.end());
  for (const std::string& name : names) {
    for (const Swap& entry : all) {
      Scene scene;
      if (std::string(entry.name) == "hard link" || std::string(entry.name) == "symbolic link" ||
          std::string(entry.name) == "FIFO") {
        fs::remove(scene.target());
      }
      entry.make(scene);
      const std::string before = testing::snapshotTree(scene.out().parent_path() / "OUTSIDE.TXT");
      const std::string context = "\"" + name + "\" over " + entry.name;
      PosixHost dos;
      const Opened out = dos.openDirectory(scene.out().string());
      ASSERT_TRUE(out.ok());
      const uint8_t data[] = {'n', 'e', 'w'};
      for (const Opened file : {dos.createFile(out.handle, name), dos.openAppend(out.handle, name)}) {
        if (!file.ok()) continue;
        EXPECT_TRUE(dos.write(file.handle, data)) << context;
        dos.setFileAttributes(file.handle, 0x01);
        dos.close(file.handle);
      }
      for (const Opened sub : {dos.enterDirectory(out.handle, name), dos.makeDirectory(out.handle, name)}) {
        if (sub.ok()) dos.closeDirectory(sub.handle);
      }
      dos.closeDirectory(out.handle);
      scene.expectOutsideKept(context);
      EXPECT_EQ(testing::snapshotTree(scene.out().parent_path() / "OUTSIDE.TXT"), before) << context;
      for (const auto& item : fs::directory_iterator(scene.out().parent_path())) {
        const std::string leaf = item.path().filename().string();
        EXPECT_TRUE(leaf == "OUT" || leaf == "OUTSIDE.TXT") << context << ": made " << leaf;
      }
    }
  }
}

// The copy that an append goes through has a name of this run's own; what
// stands under the names it tries (an image's file, a killed run's copy,
// a link) is passed by and left alone, and no copy is left behind.
TEST(OwnFileRace, AppendPassesByWhatStandsUnderItsCopysNames) {
  TempDir dir;
  const fs::path out = dir.path();
  put(out / "LIST.TXT", "old\n");
  const std::string mine = ".LIST.TXT.flopex-" + std::to_string(getpid());
  put(out / ".LIST.TXT.new", "image");
  put(out / (mine + "-1"), "earlier run");
  fs::create_symlink(out / "elsewhere", out / (mine + "-2"));
  const int directory = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  const OwnFile file = replaceFileForAppend(directory, "LIST.TXT");
  ASSERT_GE(file.fd, 0);
  EXPECT_EQ(::write(file.fd, "new\n", 4), 4);
  ::close(file.fd);
  ::close(directory);
  EXPECT_EQ(slurp(out / "LIST.TXT"), "old\nnew\n");
  EXPECT_EQ(slurp(out / ".LIST.TXT.new"), "image");
  EXPECT_EQ(slurp(out / (mine + "-1")), "earlier run");
  EXPECT_TRUE(fs::is_symlink(out / (mine + "-2")));
  EXPECT_FALSE(fs::exists(out / "elsewhere"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) ++entries;
  EXPECT_EQ(entries, 4u);
}

}  // namespace
}  // namespace flopex
