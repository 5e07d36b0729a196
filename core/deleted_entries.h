#pragma once
// Deleted entries of a directory, as /U finds them. DOS deletes an entry
// by overwriting the first byte of its name with E5h, and does the same to
// the long-name fragments before it (their sequence bytes); everything else
// of the entry stays. The finder is shown every entry of a directory in
// order and keeps its deleted files and subdirectories, each with a first
// byte put back: the one the deleted long name still tells, or "_".

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/directory_entry.h"

namespace flopex {

// Is this entry, as stored, deleted? Only the first byte E5h says so: a
// name that starts with the byte E5h (a letter in code page 866) is stored
// with 05h and is a live entry.
bool isDeletedEntry(const DirectoryEntry& stored);

// A deleted file or subdirectory, its first byte put back.
struct DeletedEntry {
  DirectoryEntry entry;
  // The long name, whole again, where deleted fragments before the entry
  // still spell it; empty otherwise.
  std::u16string longName;
};

// The first byte of a deleted entry, from the deleted fragments that stood
// directly before it (in stored order, the one next to it last): the long
// name's first character, upper-cased, where it can stand in an 8.3 name
// and the fragments' checksum then matches; otherwise "_", without a long
// name.
DeletedEntry restoreDeletedEntry(const DirectoryEntry& stored,
                                 std::span<const DirectoryEntry> fragmentsBefore);

class DeletedEntryFinder {
 public:
  // Takes every entry of the directory as stored, in order, and answers the
  // deleted file or subdirectory it is (not a fragment, not a volume
  // label), or nullptr; the answer holds until the next offer.
  const DeletedEntry* offer(const DirectoryEntry& stored);
  // Every deleted file and subdirectory offered, in order.
  const std::vector<DeletedEntry>& found() const { return found_; }

 private:
  std::vector<DirectoryEntry> fragments_;  // deleted fragments right before the next entry
  std::vector<DeletedEntry> found_;
};

}  // namespace flopex
