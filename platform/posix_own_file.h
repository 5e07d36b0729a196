#pragma once
// Opening an existing entry of the target tree for writing so that what is
// written is the entry that was looked at: every decision is made on the
// opened descriptor, never on the name alone, because another process may
// swap the name (for a hard link, a symbolic link or a FIFO) at any moment.

#include <string>

#include "platform/dos_services.h"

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
  unsigned mode = 0;  // the file's mode as opened or created
  DosError error = DosError::None;
};

// For rewriting: an existing regular file with no other name is opened and
// truncated; one with other names (perhaps outside the tree) or that may
// not be written (read-only) is unlinked and made anew, exclusively; a name
// that is gone is made anew. A symbolic link, FIFO, device or directory is
// refused without being opened for writing.
OwnFile openOwnFileForRewrite(int directory, const std::string& name, OwnFileProbe* probe = nullptr);

// For appending: only an existing regular file with no other name.
OwnFile openOwnFileForAppend(int directory, const std::string& name, OwnFileProbe* probe = nullptr);

// Opens a regular file with no other name read-only, for changing its
// attributes; -1 for anything else.
int openOwnFileForAttributes(int directory, const std::string& name, unsigned& mode);

// Makes a new file exclusively: nothing that took the name is written through.
OwnFile createNewFile(int directory, const std::string& name);

}  // namespace flopex
