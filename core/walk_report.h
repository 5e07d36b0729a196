#pragma once
// What the walk of an image tells of its work, for a manifest: each file
// and directory it takes up, the data clusters it takes for it, the bytes
// it writes, and whether the entry was written. The walk only reports; the
// listener makes records of it.

#include <cstdint>
#include <optional>
#include <span>

#include "core/directory_entry.h"
#include "core/manifest_record.h"
#include "core/windows_names.h"

namespace flopex {

class WalkReport {
 public:
  virtual ~WalkReport() = default;
  // A file or subdirectory entry, as stored (before any 05h is read as
  // E5h), and the name it is written under. Entries taken up inside a
  // directory come between its entryBegins and its entryEnds.
  virtual void entryBegins(const DirectoryEntry& stored, const EntryName& name, bool deleted) = 0;
  // A data cluster of the entry, by its first imaged sector, holding
  // `bytes` of the entry (a whole cluster for a directory); whether the
  // reader delivered it.
  virtual void clusterTaken(uint32_t firstSector, uint32_t bytes, bool read) = 0;
  // File bytes as they were written (also where nothing is written to a
  // host, as for a catalogue).
  virtual void bytesWritten(std::span<const uint8_t> bytes) = 0;
  // The entry is done: written (its file created, its directory made or
  // entered) or not, and for a deleted entry how much came back.
  virtual void entryEnds(bool written, std::optional<Recovery> recovered) = 0;
};

}  // namespace flopex
