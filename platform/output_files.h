#pragma once
// The host seam of a whole file written under a temporary name and put in
// place only when complete, as the plain image of a conversion is. The
// output's directory is held from the first look at the output's name to
// the rename: what stands under the name, the temporary file and the
// rename all act in that one directory, whatever its path names meanwhile.
// Paths resolve as for ImageFiles::openRead; the name the file finally
// gets is the path's last component.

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

// What stands under the output's name.
struct OutputEntry {
  enum class Kind {
    None,
    PlainFile,
    Directory,
    Other,  // a device, a FIFO, a socket or a link: never replaced
  };
  Kind kind = Kind::None;
  // The file a link leads to (the link itself where it leads nowhere);
  // nullopt where nothing stands.
  std::optional<FileIdentity> identity;
};

enum class CommitResult {
  Committed,
  NameTaken,  // something other than the file consented to stands there now
  Failed,     // the temporary file is gone
};

class OutputFiles {
 public:
  virtual ~OutputFiles() = default;
  virtual std::optional<FileIdentity> fileIdentity(Handle file) = 0;
  // Holds the directory of the path's last component, with that name.
  virtual Opened holdOutputDirectory(std::string_view finalPath) = 0;
  virtual OutputEntry outputEntry(Handle directory) = 0;
  // A new, empty regular file for writing in the held directory, under a
  // short name of its own; never made through a link. Until it is
  // committed or discarded, a signal that ends the program removes it.
  virtual Opened createTemporaryFile(Handle directory) = 0;
  // Puts the temporary file under the final name. Without consent
  // (replacing nullopt) only where nothing stands; with it, only over the
  // plain file of that identity. NameTaken leaves the temporary file as it
  // is, to be committed again or discarded.
  virtual CommitResult commitTemporaryFile(Handle file,
                                           const std::optional<FileIdentity>& replacing) = 0;
  // Closes and removes a temporary file.
  virtual void discardTemporaryFile(Handle file) = 0;
  virtual void releaseOutputDirectory(Handle directory) = 0;
  // Gives the file being written the modification time of another.
  virtual bool copyModificationTime(Handle from, Handle to) = 0;
};

}  // namespace flopex
