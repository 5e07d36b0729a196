#pragma once
// What one image's expansion found damaged: every file, directory and
// system area of the diskette that holds an unsound sector, and every file
// or directory whose cluster chain is broken, in the order the walk met
// them. A rescuer reads it to know which files to trust; the batch driver
// prints one line per place, and a manifest takes each entry's sectors.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/windows_names.h"

namespace flopex {

enum class DamageKind : uint8_t {
  // Holds sectors read with an error, or (with /G) sectors with no data or
  // beyond the end of the image file, written as F6h.
  UnsoundSectors,
  // Its chain loops, meets a cluster used already, leaves the data area or
  // ends before the file's size (with /G, which writes what it can).
  BrokenChain,
};

enum class DamagedArea : uint8_t { BootSector, Fat, RootDirectory, Entry };

// The names of an entry and of the directories above it, from the target
// down, as they were written.
using EntryPath = std::vector<EntryName>;

struct DamagedPlace {
  DamageKind kind = DamageKind::UnsoundSectors;
  DamagedArea area = DamagedArea::Entry;
  EntryPath path;          // an entry's only
  bool directory = false;  // the entry is a subdirectory
  // The unsound sectors of the plain image (numbered from the boot sector),
  // each once, in the order met; empty for a broken chain.
  std::vector<uint32_t> sectors;
};

class DamageReport {
 public:
  void unsoundSector(DamagedArea area, uint32_t sector);
  void unsoundSector(const EntryPath& path, bool directory, uint32_t sector);
  void brokenChain(const EntryPath& path, bool directory);

  bool empty() const { return places_.empty(); }
  // In the order the walk met them; a place met again keeps its first place.
  const std::vector<DamagedPlace>& places() const { return places_; }
  // The unsound sectors an entry holds (none when it holds none).
  std::vector<uint32_t> sectorsOf(const EntryPath& path) const;
  // Distinct unsound sectors over all places.
  uint32_t unsoundSectorCount() const;

 private:
  // A place is known by its kind and the host names along its path; a
  // system area by its kind and an empty path with its area's number.
  using PlaceKey = std::pair<int, std::vector<std::string>>;
  static PlaceKey keyOf(DamageKind kind, DamagedArea area, const EntryPath& path);
  DamagedPlace& placeFor(DamageKind kind, DamagedArea area, const EntryPath& path, bool directory);
  static void addSector(DamagedPlace& place, uint32_t sector);

  std::vector<DamagedPlace> places_;
  std::map<PlaceKey, size_t> index_;
};

}  // namespace flopex
