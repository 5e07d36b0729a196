#pragma once
// A scratch directory for one test, made fresh under the system's temporary
// directory and removed with everything in it when the test is done.

#include <filesystem>
#include <string>
#include <vector>

namespace flopex::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Removes a tree the way TempDir does: every directory in it is first given
// back its owner's read, write and search permission (tests make 0555 and
// 0000 directories on purpose), then everything goes. Symbolic links are
// removed, never followed. Errors are ignored.
void removeTreeForcibly(const std::filesystem::path& root);

// The names in a directory, sorted; a temporary file left behind shows here.
std::vector<std::string> namesIn(const std::filesystem::path& dir);

}  // namespace flopex::testing
