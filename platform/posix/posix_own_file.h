#pragma once
// Writing an entry of the target tree that may already exist, so that what
// is written is always a file the program itself made: an existing inode
// is never opened for writing, changed or truncated, because another
// process may swap its name (for a hard link to a file outside the tree, a
// symbolic link or a FIFO) at any moment between a look and an open.

#include <string>

#include "platform/host_services.h"

namespace flopex {

// The gaps between the steps, where a test can swap the name.
enum class OwnFileStep { Looked, Opened, Unlinked };

class OwnFileProbe {
 public:
  virtual ~OwnFileProbe() = default;
  virtual void reached(OwnFileStep step) = 0;
};

struct OwnFile {
  int fd = -1;
  DosError error = DosError::None;
};

// Makes a new file exclusively: nothing that took the name is written through.
OwnFile createNewFile(int directory, const std::string& name);

// For rewriting: an existing regular file is unlinked (its inode, perhaps
// also named outside the tree, keeps its bytes, mode and attributes) and
// the name is made anew, exclusively. A symbolic link, FIFO, device or
// directory in its place is refused and left as it is.
OwnFile replaceFile(int directory, const std::string& name, OwnFileProbe* probe = nullptr);

// For appending: the bytes of the existing regular file are copied into a
// new file, which then takes the name in one rename; the descriptor is
// left at its end.
OwnFile replaceFileForAppend(int directory, const std::string& name, OwnFileProbe* probe = nullptr);

}  // namespace flopex
