#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace flopex::testing {
namespace {

// Opens up one directory and then everything below it, parents first, since
// a directory without search permission cannot be listed.
void grantOwnerAccess(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    grantOwnerAccess(it->path());
  }
}

}  // namespace

TempDir::TempDir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "flopex-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory under " + base.string());
  }
  // Canonical, so that paths the program reports (which resolve symbolic
  // links such as a /tmp that points elsewhere) compare with ours.
  path_ = std::filesystem::canonical(std::filesystem::path(buffer.data()), ec);
  if (ec) path_ = buffer.data();
}

TempDir::~TempDir() { removeTreeForcibly(path_); }

void removeTreeForcibly(const std::filesystem::path& root) {
  if (root.empty()) return;
  grantOwnerAccess(root);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace flopex::testing
