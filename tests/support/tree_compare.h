#pragma once
// Comparison and fingerprints of directory trees on the host.

#include <filesystem>
#include <set>
#include <string>

namespace flopex::testing {

// "" when both trees hold the same names (byte for byte, at every level),
// the same kinds (file, directory, symbolic link, other), the same file
// bytes and, with compareTimes, the same file modification times in whole
// seconds. Otherwise a readable account of the first differences, one per
// line, with paths relative to the roots and odd bytes of names shown as
// \xNN. Names in ignoreNames are skipped on both sides at any level.
// Symbolic links are compared, never followed.
std::string compareTrees(const std::filesystem::path& expected, const std::filesystem::path& actual,
                         bool compareTimes, const std::set<std::string>& ignoreNames = {});

// One line per path under root, root itself included as ".", in tree order
// with the names of each directory in byte order: kind, size, permission bits, modification time to
// the nanosecond, and a hash of the contents (of a file) or the target (of a link). Two snapshots
// are equal exactly when nothing in the tree was created, removed, renamed, written, re-dated or
// had its permissions changed.
std::string snapshotTree(const std::filesystem::path& root);

}  // namespace flopex::testing
