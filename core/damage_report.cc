/*
 * Collects damage into one list of places, each found again through a map from its key to its
 * position in the list. The recording methods go through placeFor, which makes a place on first
 * sight, so the list keeps the order of discovery while the map is sorted by key.
 */
#include "core/damage_report.h"

#include <algorithm>
#include <set>

namespace flopex {

DamageReport::PlaceKey DamageReport::keyOf(DamageKind kind, DamagedArea area,
                                           const EntryPath& path) {
  // The areas run from 0 to 3, so a factor of 8 keeps the kinds apart: a broken chain of an entry
  // gives 1 * 8 + 3 = 11, an unsound FAT 0 * 8 + 1 = 1.
  PlaceKey key{static_cast<int>(kind) * 8 + static_cast<int>(area), {}};
  key.second.reserve(path.size());
  for (const EntryName& name : path) key.second.push_back(name.services.text());
  return key;
}

DamagedPlace& DamageReport::placeFor(DamageKind kind, DamagedArea area, const EntryPath& path,
                                     bool directory) {
  const auto [slot, added] = index_.try_emplace(keyOf(kind, area, path), places_.size());
  if (added) places_.push_back(DamagedPlace{kind, area, path, directory, {}});
  // The reference holds only until the next place is added, which may move the vector's elements.
  return places_[slot->second];
}

void DamageReport::addSector(DamagedPlace& place, uint32_t sector) {
  // A place is met sector by sector; a sector met again is not new damage.
  if (std::find(place.sectors.begin(), place.sectors.end(), sector) == place.sectors.end()) {
    place.sectors.push_back(sector);
  }
}

void DamageReport::unsoundSector(DamagedArea area, uint32_t sector) {
  addSector(placeFor(DamageKind::UnsoundSectors, area, {}, false), sector);
}

void DamageReport::unsoundSector(const EntryPath& path, bool directory, uint32_t sector) {
  addSector(placeFor(DamageKind::UnsoundSectors, DamagedArea::Entry, path, directory), sector);
}

void DamageReport::brokenChain(const EntryPath& path, bool directory) {
  placeFor(DamageKind::BrokenChain, DamagedArea::Entry, path, directory);
}

std::vector<uint32_t> DamageReport::sectorsOf(const EntryPath& path) const {
  const auto found = index_.find(keyOf(DamageKind::UnsoundSectors, DamagedArea::Entry, path));
  if (found == index_.end()) return {};
  return places_[found->second].sectors;
}

uint32_t DamageReport::unsoundSectorCount() const {
  // One sector may lie in several places: {5, 6} and {6, 7} count as 3.
  std::set<uint32_t> distinct;
  for (const DamagedPlace& place : places_)
    distinct.insert(place.sectors.begin(), place.sectors.end());
  return static_cast<uint32_t>(distinct.size());
}

}  // namespace flopex
