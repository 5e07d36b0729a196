// The host contract (tests/support/host_contract.h) run against the POSIX
// host on a scratch directory and against the in-memory host.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fakes/memory_host.h"
#include "platform/posix/posix_host.h"
#include "tests/support/host_contract.h"
#include "tests/support/temp_dir.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

// The tm fields count years from 1900 and months from 0, so 95 and 6 become 1995 and 7. The result
// is in the process's local zone, and the values must follow the field order of DosDateTime.
DosDateTime localFields(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Sets up and inspects files with direct system and library calls rather than through the host
// under test, so an error in the host can't hide itself. Names are relative to the OUT directory;
// the file that links lead to lies beside it, outside the target.
class PosixHarness {
 public:
  static constexpr const char* kName = "POSIX host";
  PosixHarness() { fs::create_directory(out()); }
  AllHostSeams& host() { return host_; }
  std::string target() const { return out().string(); }

  void placeFile(const std::string& name, const std::string& text, bool readOnly) {
    write(out() / name, text);
    // The mode changes only after the text is written, since a read-only file could not normally
    // be opened for writing.
    if (readOnly) ::chmod((out() / name).c_str(), 0444);
  }
  // Both names share one inode, so a write through the linked name would show up in outside().
  bool placeHardLink(const std::string& name, const std::string& text, bool readOnly) {
    placeOutside(text, readOnly);
    return ::link(outsideFile().c_str(), (out() / name).c_str()) == 0;
  }
  bool placeSymlink(const std::string& name, const std::string& text) {
    placeOutside(text, true);
    return ::symlink(outsideFile().c_str(), (out() / name).c_str()) == 0;
  }
  // Removing a name needs leave to write its directory, not its file.
  bool removesReadOnlyLinkedNames() const { return true; }
  bool placeFifo(const std::string& name) { return ::mkfifo((out() / name).c_str(), 0644) == 0; }

  // lstat doesn't follow links, so a symlink gives no contents even if its target is a regular
  // file. The type check also keeps read() away from a FIFO, where opening would wait for a
  // writer.
  std::optional<std::string> contents(const std::string& name) const {
    struct stat info{};
    if (::lstat((out() / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return read(out() / name);
  }
  // A symlink counts as existing even when its target is gone.
  bool exists(const std::string& name) const {
    struct stat info{};
    return ::lstat((out() / name).c_str(), &info) == 0;
  }
  // Read-only means that no write bit is set for anyone: 0444 & 0222 is 0, while 0644 & 0222
  // leaves 0200. A missing name gives false.
  bool readOnly(const std::string& name) const {
    struct stat info{};
    return ::lstat((out() / name).c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
  }
  std::optional<DosDateTime> modified(const std::string& name) const {
    struct stat info{};
    if (::lstat((out() / name).c_str(), &info) != 0) return std::nullopt;
    return localFields(info.st_mtime);
  }
  // Text, mode and modification time go into one string, so a change to any of them changes the
  // result. The mode includes the file type and prints in decimal: a regular file with 0444 shows
  // as 33060.
  std::string outside() const {
    struct stat info{};
    if (::lstat(outsideFile().c_str(), &info) != 0) return "<none>";
    return read(outsideFile()) + " mode " + std::to_string(info.st_mode) + " time " +
           std::to_string(info.st_mtime);
  }

 private:
  fs::path out() const { return dir_.path() / "OUT"; }
  fs::path outsideFile() const { return dir_.path() / "OUTSIDE.TXT"; }
  void placeOutside(const std::string& text, bool readOnly) {
    write(outsideFile(), text);
    ::chmod(outsideFile().c_str(), readOnly ? 0444 : 0644);
    // A fixed time in 1989, for access and modification alike, makes a later write show in the
    // timestamp. It is set after the text, because writing renews the modification time.
    const timespec old[2] = {{600000000, 0}, {600000000, 0}};
    ::utimensat(AT_FDCWD, outsideFile().c_str(), old, 0);
  }
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before a caller goes on to chmod or link it.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Declared before host_, so it is destroyed after it and the directory object outlives the host
  // working in it.
  TempDir dir_;
  PosixHost host_;
};

// The same interface over the in-memory host, whose entries are read directly through find(). Hard
// links and symlinks can't be placed here, which the two functions report by returning false.
class MemoryHarness {
 public:
  static constexpr const char* kName = "in-memory host";
  MemoryHarness() { host_.addDirectory("C:\\OUT"); }
  AllHostSeams& host() { return host_; }
  std::string target() const { return "C:\\OUT"; }

  void placeFile(const std::string& name, const std::string& text, bool readOnly) {
    host_.addFile(path(name), std::vector<uint8_t>(text.begin(), text.end()));
    host_.setReadOnly(path(name), readOnly);
  }
  bool placeHardLink(const std::string&, const std::string&, bool) { return false; }
  bool removesReadOnlyLinkedNames() const { return true; }
  bool placeSymlink(const std::string&, const std::string&) { return false; }
  bool placeFifo(const std::string& name) {
    host_.addSpecial(path(name));
    return true;
  }

  // A missing entry and one that isn't a file both give nullopt; an empty file gives an empty
  // string.
  std::optional<std::string> contents(const std::string& name) const {
    const MemoryEntry* entry = host_.find(path(name));
    if (entry == nullptr || !entry->isFile()) return std::nullopt;
    return std::string(entry->bytes.begin(), entry->bytes.end());
  }
  bool exists(const std::string& name) const { return host_.find(path(name)) != nullptr; }
  bool readOnly(const std::string& name) const {
    const MemoryEntry* entry = host_.find(path(name));
    return entry != nullptr && entry->readOnly;
  }
  // The in-memory disk keeps the packed fields; a file system keeps the
  // time they mean, which is what a reader sees.
  std::optional<DosDateTime> modified(const std::string& name) const {
    // An entry without a date gives nullopt, just as a missing one does.
    const MemoryEntry* entry = host_.find(path(name));
    if (entry == nullptr || !entry->dated) return std::nullopt;
    return validDosDateTime(entry->time, entry->date);
  }
  // No links means no file outside the target, so this is the constant that the POSIX harness
  // gives when its outside file is missing.
  std::string outside() const { return "<none>"; }

 private:
  // Takes the name by value so it can edit its own copy. "SUB/A.TXT" becomes "C:\OUT\SUB\A.TXT",
  // which lets callers use '/' with both harnesses.
  static std::string path(std::string name) {
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    return "C:\\OUT\\" + name;
  }

  MemoryHost host_;
};

using Hosts = ::testing::Types<PosixHarness, MemoryHarness>;
// Runs the whole contract once for each harness type, so a function the suite calls must exist in
// both classes with a matching signature.
INSTANTIATE_TYPED_TEST_SUITE_P(LinuxHosts, HostContractTest, Hosts);

}  // namespace
}  // namespace flopex::testing
