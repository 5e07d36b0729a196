#pragma once
// The host seam of a whole file written under a temporary name and put in
// place only when complete, as the plain image of a conversion is. Paths
// resolve as for ImageFiles::openRead; the name the file finally gets is
// the path's last component.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos_types.h"

namespace flopex {

// Which file a handle or a path stands for: two names of one file have
// the same identity.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class OutputFiles {
 public:
  virtual ~OutputFiles() = default;
  virtual std::optional<FileIdentity> fileIdentity(Handle file) = 0;
  // The entry a path names (the file a link leads to, or the link itself
  // where it leads nowhere); nullopt where there is no entry.
  virtual std::optional<FileIdentity> pathIdentity(std::string_view path) = 0;
  // A new, empty regular file for writing, under a name of its own in the
  // directory of the path's last component; never made through a link.
  virtual Opened createTemporaryFile(std::string_view finalPath) = 0;
  // Closes the temporary file and renames it onto its final path, replacing
  // what is there; on any failure it is removed and the answer is false.
  virtual bool commitTemporaryFile(Handle file) = 0;
  // Closes and removes a temporary file.
  virtual void discardTemporaryFile(Handle file) = 0;
  // Gives the file being written the modification time of another.
  virtual bool copyModificationTime(Handle from, Handle to) = 0;
};

}  // namespace flopex
