/*
 * Cuts image names and patterns into the parts from which target names and full image names are
 * built.
 */
#include "app/image_names.h"

#include "dos/dos_names.h"

namespace flopex {

std::string imageBaseName(const std::string& name) {
  const size_t slash = name.find_last_of("\\/:");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  // Only the last extension goes: "A:DISK.V1.IMG" gives "DISK.V1", and ".IMG" gives an empty name.
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos) file.erase(dot);
  return file;
}

std::string imageDirectoryPart(const std::string& pattern) {
  return std::string(splitSearchPattern(pattern).directory);
}

}  // namespace flopex
