/*
 * Walks two trees in step, or one tree alone, and turns what it finds into text. Entries are
 * classified with lstat before anything is opened, so a symbolic link is examined as itself and
 * neither walk goes through one. The comparison merges the names of each pair of directories,
 * compares kinds first, and recurses only where both sides are directories; its findings pass
 * through one counter that limits the text but not the count. The snapshot uses the same helpers
 * to make one line of metadata for each path, with a content hash or link target. A file or
 * directory that cannot be read becomes a line of output in both walks.
 */
#include "tests/support/tree_compare.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <sstream>
#include <vector>

namespace flopex::testing {
namespace {

// The first differences are what a reader needs; a tree that differs
// everywhere would otherwise bury them.
constexpr size_t kMaxReported = 25;

// Missing covers every failure of lstat, so an entry below a directory without search permission
// also counts as missing.
enum class Kind { File, Directory, Link, Other, Missing };

const char* kindName(Kind k) {
  switch (k) {
    case Kind::File:
      return "file";
    case Kind::Directory:
      return "directory";
    case Kind::Link:
      return "symbolic link";
    case Kind::Other:
      return "special file";
    case Kind::Missing:
      return "nothing";
  }
  return "?";
}

// st holds zeros and means nothing while kind is Missing; check kind before using it.
struct Node {
  Kind kind = Kind::Missing;
  struct stat st {};
};

// With stat in place of lstat, a link to a directory would pass as a directory, and a link to its
// own parent would make the walks recurse without end.
Node inspect(const std::filesystem::path& path) {
  Node n;
  if (::lstat(path.c_str(), &n.st) != 0) return n;
  if (S_ISREG(n.st.st_mode)) {
    n.kind = Kind::File;
  } else if (S_ISDIR(n.st.st_mode)) {
    n.kind = Kind::Directory;
  } else if (S_ISLNK(n.st.st_mode)) {
    n.kind = Kind::Link;
  } else {
    // FIFOs, sockets and devices land here. They are compared by kind alone and never opened,
    // since reading a FIFO could block the test.
    n.kind = Kind::Other;
  }
  return n;
}

// Names in one directory, in byte order.
std::optional<std::vector<std::string>> listNames(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  // nullopt means the directory could not be opened; an empty directory gives an empty vector
  // instead.
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir returns names in whatever order the file system keeps them. Sorting makes two
  // snapshots of an unchanged tree equal.
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the whole contents or nothing: a read that fails halfway discards what was gathered. An
// empty file gives an empty string, not nullopt.
std::optional<std::string> readAll(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail if the last part of the path has become a link since inspect
  // looked at it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The error_code overload does not throw; a link that cannot be read gives an empty string.
std::string linkTarget(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// Tabs and newlines are escaped, which keeps one line per path and the snapshot's fields apart.
// The backslash is escaped as \x5C, so a name that really contains the characters \x41 cannot be
// confused with an escaped byte.
std::string printable(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Where char is signed, byte 0xC3 would be negative and index before the start of kDigits.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 0xF]);
    }
  }
  return out;
}

// The raw seconds follow the local time because two different moments can read the same when
// clocks are set back.
std::string timeText(time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buffer) + " (" + std::to_string(static_cast<long long>(t)) + ")";
}

std::string byteText(unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0xF];
}

// Good for a single run: out_ and count_ gather over the whole walk and are not reset.
class TreeComparer {
 public:
  TreeComparer(const std::filesystem::path& expected, const std::filesystem::path& actual,
               bool compareTimes, const std::set<std::string>& ignoreNames)
      : expectedRoot_(expected),
        actualRoot_(actual),
        compareTimes_(compareTimes),
        ignore_(ignoreNames) {}

  // Both roots are checked before the walk, so two bad roots give two lines. A root that is itself
  // a symbolic link is refused as no directory.
  std::string run() {
    const Node e = inspect(expectedRoot_);
    const Node a = inspect(actualRoot_);
    if (e.kind != Kind::Directory)
      report("expected root " + expectedRoot_.string() + " is no directory");
    if (a.kind != Kind::Directory)
      report("actual root " + actualRoot_.string() + " is no directory");
    if (e.kind == Kind::Directory && a.kind == Kind::Directory) compareDirectory("");
    // With 30 differences the report holds 25 lines and then "... and 5 more differences".
    if (count_ > kMaxReported) {
      out_ << "... and " << (count_ - kMaxReported) << " more differences\n";
    }
    return out_.str();
  }

 private:
  void report(const std::string& line) {
    if (++count_ <= kMaxReported) out_ << line << "\n";
  }

  // The root's rel is empty and must not gain a leading slash: appending "/A" to a path with
  // operator/ would replace the root instead of extending it.
  static std::string join(const std::string& rel, const std::string& name) {
    return rel.empty() ? name : rel + "/" + name;
  }

  void compareDirectory(const std::string& rel) {
    const auto expectedNames = listNames(expectedRoot_ / rel);
    const auto actualNames = listNames(actualRoot_ / rel);
    if (!expectedNames || !actualNames) {
      // When neither side can be listed, only the expected one is named.
      report(printable(rel.empty() ? "." : rel) + ": directory cannot be listed (" +
             (expectedNames ? "actual" : "expected") + ")");
      return;
    }
    // The union visits each name once and in byte order, whichever side has it, so the report's
    // order is repeatable.
    std::set<std::string> names(expectedNames->begin(), expectedNames->end());
    names.insert(actualNames->begin(), actualNames->end());
    for (const std::string& name : names) {
      // The bare name is matched, not the path, and an ignored directory is skipped with
      // everything below it.
      if (ignore_.count(name) != 0) continue;
      compareEntry(join(rel, name));
    }
  }

  // The checks run from missing to kind to contents, and each ends the comparison. A missing
  // directory therefore costs one line, not one for each file in it. Past the kind check, e.kind
  // speaks for both sides.
  void compareEntry(const std::string& rel) {
    const Node e = inspect(expectedRoot_ / rel);
    const Node a = inspect(actualRoot_ / rel);
    const std::string shown = printable(rel);
    if (e.kind == Kind::Missing) {
      report(shown + ": not expected, but the actual tree has a " + kindName(a.kind));
      return;
    }
    if (a.kind == Kind::Missing) {
      report(shown + ": missing (expected a " + std::string(kindName(e.kind)) + ")");
      return;
    }
    if (e.kind != a.kind) {
      report(shown + ": expected a " + std::string(kindName(e.kind)) + ", found a " +
             kindName(a.kind));
      return;
    }
    switch (e.kind) {
      case Kind::Directory:
        compareDirectory(rel);
        break;
      case Kind::File:
        compareFile(rel, e, a);
        break;
      case Kind::Link:
        if (linkTarget(expectedRoot_ / rel) != linkTarget(actualRoot_ / rel)) {
          report(shown + ": link to " + printable(linkTarget(actualRoot_ / rel)) + ", expected " +
                 printable(linkTarget(expectedRoot_ / rel)));
        }
        break;
      default:
        break;
    }
  }

  // Contents and time are judged separately, so one file can add two lines.
  void compareFile(const std::string& rel, const Node& e, const Node& a) {
    const std::string shown = printable(rel);
    const auto expectedBytes = readAll(expectedRoot_ / rel);
    const auto actualBytes = readAll(actualRoot_ / rel);
    if (!expectedBytes || !actualBytes) {
      report(shown + ": cannot be read (" + (expectedBytes ? "actual" : "expected") + ")");
    } else if (*expectedBytes != *actualBytes) {
      const std::string& x = *expectedBytes;
      const std::string& y = *actualBytes;
      size_t at = 0;
      while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
      std::string line = shown + ": contents differ: expected " + std::to_string(x.size()) +
                         " bytes, found " + std::to_string(y.size()) +
                         "; first difference at byte " + std::to_string(at);
      // When one file is the start of the other there is no pair of bytes to show: "abc" against
      // "abcd" differs at byte 3, and only the lengths and that offset are given.
      if (at < x.size() && at < y.size()) {
        line += " (expected " + byteText(static_cast<unsigned char>(x[at])) + ", found " +
                byteText(static_cast<unsigned char>(y[at])) + ")";
      }
      report(line);
    }
    if (compareTimes_ && e.st.st_mtime != a.st.st_mtime) {
      report(shown + ": modified " + timeText(a.st.st_mtime) + ", expected " +
             timeText(e.st.st_mtime));
    }
  }

  const std::filesystem::path expectedRoot_;
  const std::filesystem::path actualRoot_;
  const bool compareTimes_;
  // A reference, so the caller's set must outlive the comparer.
  const std::set<std::string>& ignore_;
  std::ostringstream out_;
  size_t count_ = 0;
};

// Multiplication wraps modulo 2 to the 64th, which is defined for unsigned types. The hash serves
// to notice changes; an empty file gives the starting value.
uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// A directory's own line goes in before those of its children. The root is called "." only in its
// own line; its children are named "A", not "./A".
void snapshotInto(const std::filesystem::path& root, const std::string& rel,
                  std::vector<std::string>& lines) {
  const std::filesystem::path path = rel == "." ? root : root / rel;
  const Node n = inspect(path);
  std::ostringstream line;
  line << printable(rel) << "\t" << kindName(n.kind);
  if (n.kind != Kind::Missing) {
    // The mask drops the file type and keeps the permission, set-ID and sticky bits, so mode 0644
    // appears as 644. std::dec must follow, or the times would be printed in octal too.
    line << "\tsize=" << n.st.st_size << "\tmode=" << std::oct << (n.st.st_mode & 07777) << std::dec
         << "\tmtime=" << n.st.st_mtim.tv_sec << "." << n.st.st_mtim.tv_nsec;
  }
  if (n.kind == Kind::File) {
    const auto bytes = readAll(path);
    line << "\t" << (bytes ? "fnv=" + std::to_string(fnv1a(*bytes)) : std::string("unreadable"));
  } else if (n.kind == Kind::Link) {
    line << "\tto=" << printable(linkTarget(path));
  }
  lines.push_back(line.str());
  if (n.kind != Kind::Directory) return;
  const auto names = listNames(path);
  if (!names) {
    lines.push_back(printable(rel) + "\tunlistable");
    return;
  }
  for (const std::string& name : *names)
    snapshotInto(root, rel == "." ? name : rel + "/" + name, lines);
}

}  // namespace

std::string compareTrees(const std::filesystem::path& expected, const std::filesystem::path& actual,
                         bool compareTimes, const std::set<std::string>& ignoreNames) {
  return TreeComparer(expected, actual, compareTimes, ignoreNames).run();
}

// A root that does not exist still gives one line, "." with the kind "nothing".
std::string snapshotTree(const std::filesystem::path& root) {
  std::vector<std::string> lines;
  snapshotInto(root, ".", lines);
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace flopex::testing
