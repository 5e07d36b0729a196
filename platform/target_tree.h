#pragma once
// The host seams of the tree being written. Names are entries of a held
// directory: one DOS name ("README  .TXT" keeps the blanks of its 8.3
// fields), mapped to the host's charset, never more than one component. A
// long file name comes as host text already (target_name.h). Symbolic links
// are never followed for such names.

#include <cstdint>
#include <span>
#include <string_view>

#include "dos/charset.h"
#include "platform/dos_types.h"
#include "platform/target_name.h"

namespace flopex {

// The directories of the tree and the entries in them, by name.
class TargetTree {
 public:
  virtual ~TargetTree() = default;
  virtual Opened openDirectory(std::string_view path) = 0;
  virtual Opened enterDirectory(Handle parent, const TargetName& name) = 0;
  virtual Opened makeDirectory(Handle parent, const TargetName& name) = 0;
  virtual bool closeDirectory(Handle directory) = 0;
  virtual bool setDirectoryTime(Handle directory, uint16_t time, uint16_t date) = 0;
  // Gives a held directory the hidden and system bits (02h, 04h) of an
  // attribute byte, where the host can keep them; errors are not reported.
  virtual void setDirectoryAttributes(Handle directory, uint8_t attributes) = 0;
  // Is there an entry of that name (of any kind)?
  virtual bool entryExists(Handle directory, const TargetName& name) = 0;
  // Free bytes for the file system holding the directory, at most
  // 2,147,483,647; -1 when unknown.
  virtual int32_t freeSpace(Handle directory) = 0;
  // Sets the volume label (DOS bytes in `page`) of the drive whose root the
  // held directory is; false where it is no such root or the host cannot
  // set the label.
  virtual bool writeDriveLabel(Handle directory, std::string_view label, CodePage page) = 0;
};

// The most free space a tree tells. A host that cannot tell its free space
// (-1) is counted as having this much: a file system that cannot say how
// full it is may well have room, and a write that then fails says so.
inline constexpr int32_t kMostFreeSpace = 2147483647;

// Free bytes for the directory's file system, unknown counted as the most.
inline int32_t freeSpaceOrMost(TargetTree& tree, Handle directory) {
  const int32_t free = tree.freeSpace(directory);
  return free < 0 ? kMostFreeSpace : free;
}

// The files written into the tree's directories.
class TargetFiles {
 public:
  virtual ~TargetFiles() = default;
  // Creates a regular file for writing. One that stands at the name already
  // is replaced, read-only or not (the caller asked for consent): its bytes,
  // attributes and times under any other name stay as they were. Anything
  // else at the name (a directory, a symbolic link, a FIFO, a device) is
  // refused and left as it is.
  virtual Opened createFile(Handle directory, const TargetName& name) = 0;
  // Opens an existing regular file for appending.
  virtual Opened openAppend(Handle directory, const TargetName& name) = 0;
  virtual bool write(Handle file, std::span<const uint8_t> data) = 0;
  virtual bool setFileTime(Handle file, uint16_t time, uint16_t date) = 0;
  // Attribute byte (01h read-only, 02h hidden, 04h system, 20h archive) of
  // a file being written.
  // False when the read-only bit could not be given; hidden, system and
  // archive are kept where the host can keep them, and their failure is
  // not reported.
  virtual bool setFileAttributes(Handle file, uint8_t attributes) = 0;
  virtual bool closeFile(Handle file) = 0;
};

}  // namespace flopex
