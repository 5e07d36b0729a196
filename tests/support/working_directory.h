/*
 * Moves the whole process into a directory for the life of one object, then back, so nested
 * objects must end in reverse order.
 */
#pragma once
// The process's current directory for one in-process run.

#include <filesystem>
#include <system_error>

namespace flopex::testing {

class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    // Without the error_code, a failed return would throw from the destructor.
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace flopex::testing
