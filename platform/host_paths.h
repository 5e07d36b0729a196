#pragma once
// The host seam of paths and names as the user gives them: DOS paths
// (drive letter, "\" or "/"), patterns, and the directories they name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flopex {

class HostPaths {
 public:
  virtual ~HostPaths() = default;
  // "C:\DIR\NAME" form of a path: drive, . and .. resolved, each component
  // spelt as the host spells its entry, or as typed where there is none.
  virtual std::optional<std::string> fullPath(std::string_view path) = 0;
  virtual std::string currentDirectory() = 0;
  virtual bool directoryExists(std::string_view path) = 0;
  // Makes the last component of the path (one level only).
  virtual bool makeDirectoryPath(std::string_view path) = 0;
  // Names of the non-directories that the pattern matches, in byte order.
  virtual std::vector<std::string> findFiles(std::string_view pattern) = 0;
  // Is an argument that begins with "/" a host path rather than an option?
  virtual bool hostPathExists(std::string_view hostText) = 0;
  // The path as the host names the entry, for the user to read: its own
  // separators and spelling, relative where the path is.
  virtual std::string hostPathText(std::string_view path) = 0;
};

}  // namespace flopex
