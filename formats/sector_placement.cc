/*
 * Builds one flat image from recorded sectors in three stages: settle a layout, assign sectors to
 * slots, copy their bytes. The layout comes from a FAT boot sector where bootSectorLayout accepts
 * one, else from a tally of the recorded sectors. Placement then finds a place for each recorded
 * track and fills a Grid, which fill turns into bytes and soundness. The grid holds pointers into
 * the RecordedDisk, so the disk must stay alive and unchanged until fill has returned.
 */
#include "formats/sector_placement.h"

#include <algorithm>
#include <map>

#include "core/byte_view.h"
#include "formats/container_limits.h"

namespace flopex {

namespace {

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool holdsData(SectorSoundness soundness) {
  return soundness == SectorSoundness::Stored || soundness == SectorSoundness::ReadWithError;
}

// Known to the container: data, or a sector it left out by design.
bool isKnown(const RecordedSector* sector) {
  return sector != nullptr && (holdsData(sector->soundness) ||
                               sector->soundness == SectorSoundness::LeftOut);
}

// The sector number a track starts from: 1 as on every PC diskette where
// any sector carries it, else the lowest number there is.
uint32_t firstSectorNumber(const RecordedDisk& disk, uint32_t sectorBytes) {
  // 256 means that no sector of this size was seen, and the result is then 1. Numbers 65 to 73
  // give 65, so the first of them gets index 0.
  uint32_t lowest = 256;
  for (const RecordedTrack& track : disk.tracks) {
    for (const RecordedSector& sector : track.sectors) {
      if (sector.bytes != sectorBytes) continue;
      if (sector.sector == 1) return 1;
      lowest = std::min<uint32_t>(lowest, sector.sector);
    }
  }
  return lowest == 256 ? 1 : lowest;
}

// The grid of the diskette's sectors, cylinder by head by sector, and the
// recorded sector placed in each.
class Grid {
 public:
  Grid(uint32_t cylinders, uint32_t heads, uint32_t sectorsPerTrack)
      : heads_(heads), sectorsPerTrack_(sectorsPerTrack),
        slots_(size_t{cylinders} * heads * sectorsPerTrack, nullptr) {}

  // A later copy never replaces an earlier one, unless that one has no
  // data and this one has (or was left out by design).
  void place(uint32_t track, uint32_t index, const RecordedSector& sector) {
    const size_t at = size_t{track} * sectorsPerTrack_ + index;
    const RecordedSector*& slot = slots_.at(at);
    // A copy read with an error counts as data here, so it keeps its slot even when a sound copy
    // follows; a NoData copy gives way to one with data.
    if (slot == nullptr || (!isKnown(slot) && isKnown(&sector))) slot = &sector;
  }
  const std::vector<const RecordedSector*>& slots() const { return slots_; }
  uint32_t heads() const { return heads_; }
  uint32_t sectorsPerTrack() const { return sectorsPerTrack_; }

 private:
  uint32_t heads_;
  uint32_t sectorsPerTrack_;
  std::vector<const RecordedSector*> slots_;
};

class Placement {
 public:
  Placement(const RecordedDisk& disk, uint32_t sectorBytes, uint32_t sectorsPerTrack,
            uint32_t heads, uint32_t cylinders)
      : disk_(disk), sectorBytes_(sectorBytes), sectorsPerTrack_(sectorsPerTrack), heads_(heads),
        cylinders_(cylinders), first_(firstSectorNumber(disk, sectorBytes)),
        grid_(cylinders, heads, sectorsPerTrack) {}

  // Two passes are needed: whether a track's IDs can be used depends on which other tracks name
  // the same place, so all claims are gathered before the first sector is placed. The returned
  // grid belongs to this object.
  const Grid& run() {
    std::vector<std::vector<const RecordedSector*>> ofSize(disk_.tracks.size());
    for (size_t t = 0; t < disk_.tracks.size(); ++t) {
      for (const RecordedSector& sector : disk_.tracks[t].sectors) {
        if (sector.bytes == sectorBytes_) ofSize[t].push_back(&sector);
      }
    }
    const bool halved = doubleStepped(ofSize);
    // Which physical tracks claim each track by their IDs.
    std::map<uint32_t, std::vector<uint32_t>> claims;
    std::vector<std::optional<uint32_t>> byIds(disk_.tracks.size());
    for (size_t t = 0; t < disk_.tracks.size(); ++t) {
      byIds[t] = idTrack(ofSize[t]);
      if (byIds[t]) claims[*byIds[t]].push_back(physicalKey(disk_.tracks[t]));
    }
    for (size_t t = 0; t < disk_.tracks.size(); ++t) {
      if (ofSize[t].empty()) continue;
      const RecordedTrack& track = disk_.tracks[t];
      const uint32_t cylinder = halved ? track.physicalCylinder / 2u : track.physicalCylinder;
      const bool physicalFits = cylinder < cylinders_ && track.physicalHead < heads_;
      const uint32_t physical = cylinder * heads_ + track.physicalHead;
      const auto& claimants = byIds[t] ? claims[*byIds[t]] : std::vector<uint32_t>{};
      // One physical track recorded twice lists the same key twice and still counts as one
      // claimant.
      const bool oneClaimant = std::all_of(claimants.begin(), claimants.end(),
                                           [&](uint32_t key) { return key == claimants.front(); });
      // When physical tracks dispute a place, the one that lies there keeps it. With 2 heads and
      // no double stepping, if both sides of cylinder 3 carry IDs for head 0, both name track 6:
      // side 0 is physically 6 and goes by its IDs, side 1 is physically 7 and is placed there. A
      // track with neither usable IDs nor a fitting physical place is left out.
      if (byIds[t] && (oneClaimant || (physicalFits && *byIds[t] == physical))) {
        placeByNumbers(*byIds[t], ofSize[t]);
      } else if (physicalFits) {
        placePhysically(physical, ofSize[t]);
      }
    }
    return grid_;
  }

 private:
  // The factor is 2 whatever heads_ is, so tracks outside the geometry keep keys of their own.
  // Multiplying by a heads_ of 1 would give cylinder 0, head 1 and cylinder 1, head 0 the same
  // key.
  static uint32_t physicalKey(const RecordedTrack& track) {
    return track.physicalCylinder * 2u + track.physicalHead;
  }

  bool numberFits(const RecordedSector& sector) const {
    // The first test keeps the unsigned subtraction from wrapping. With first_ 1 and 9 sectors per
    // track, 9 passes as index 8 and 10 fails.
    return sector.sector >= first_ && sector.sector - first_ < sectorsPerTrack_;
  }

  // A 40-track diskette read in an 80-track drive: the sectors of
  // cylinder c lie on physical cylinder 2c, as their IDs tell.
  static bool doubleStepped(const std::vector<std::vector<const RecordedSector*>>& ofSize) {
    uint32_t halved = 0;
    uint32_t straight = 0;
    for (const auto& sectors : ofSize) {
      // Cylinder 0 equals its own half and would vote both ways. Each other track has at most one
      // vote, cast by its first sector: ID 10 on physical cylinder 20 counts as halved. A tie
      // leaves the cylinders as they are.
      if (sectors.empty() || sectors.front()->physicalCylinder == 0) continue;
      const RecordedSector& sector = *sectors.front();
      if (sector.cylinder == sector.physicalCylinder / 2) ++halved;
      if (sector.cylinder == sector.physicalCylinder) ++straight;
    }
    return halved > straight;
  }

  // The track the sectors' IDs name, when they all name the same one
  // within the geometry.
  std::optional<uint32_t> idTrack(const std::vector<const RecordedSector*>& sectors) const {
    if (sectors.empty()) return std::nullopt;
    const RecordedSector& first = *sectors.front();
    for (const RecordedSector* sector : sectors) {
      if (sector->cylinder != first.cylinder || sector->head != first.head || !numberFits(*sector)) {
        return std::nullopt;
      }
    }
    if (first.cylinder >= cylinders_ || first.head >= heads_) return std::nullopt;
    return first.cylinder * heads_ + first.head;
  }

  // Needs numbers that passed numberFits; a larger one could land in the next track's slots.
  // Duplicates are settled by Grid::place.
  void placeByNumbers(uint32_t track, const std::vector<const RecordedSector*>& sectors) {
    for (const RecordedSector* sector : sectors) {
      grid_.place(track, sector->sector - first_, *sector);
    }
  }

  // By sector number where the numbers fit and differ, else in the order
  // the track was recorded.
  void placePhysically(uint32_t track, const std::vector<const RecordedSector*>& sectors) {
    std::vector<bool> seen(sectorsPerTrack_, false);
    bool numbered = true;
    for (const RecordedSector* sector : sectors) {
      // numberFits comes first because it bounds the index into seen. Numbers 1, 2, 2, 4 fail at
      // the second 2, and all four then go to indices 0 to 3 as recorded. Nothing is placed until
      // the numbers have been checked, so the two orders never mix within a track.
      if (!numberFits(*sector) || seen.at(sector->sector - first_)) {
        numbered = false;
        break;
      }
      seen.at(sector->sector - first_) = true;
    }
    if (numbered) {
      placeByNumbers(track, sectors);
      return;
    }
    for (uint32_t k = 0; k < sectors.size() && k < sectorsPerTrack_; ++k) {
      grid_.place(track, k, *sectors[k]);
    }
  }

  const RecordedDisk& disk_;
  uint32_t sectorBytes_;
  uint32_t sectorsPerTrack_;
  uint32_t heads_;
  uint32_t cylinders_;
  uint32_t first_;
  Grid grid_;
};

PlacedImage fill(const RecordedDisk& disk, const Grid& grid, PlainLayout layout) {
  PlacedImage image;
  image.layout = layout;
  image.bytes.assign(size_t{layout.totalSectors} * layout.sectorBytes, kContainerFiller);
  image.soundness.assign(layout.totalSectors,
                         disk.cut ? SectorSoundness::BeyondEnd : SectorSoundness::NoData);
  for (uint32_t s = 0; s < layout.totalSectors; ++s) {
    const RecordedSector* sector = grid.slots().at(s);
    if (sector == nullptr) continue;
    image.soundness[s] = sector->soundness;
    // A sector left out by design moves the end too, though its bytes stay filler.
    if (isKnown(sector)) image.storedEnd = s + 1;
    if (holdsData(sector->soundness) && sector->data.size() == layout.sectorBytes) {
      std::copy(sector->data.begin(), sector->data.end(),
                image.bytes.begin() + static_cast<std::ptrdiff_t>(size_t{s} * layout.sectorBytes));
    }
  }
  return image;
}

}  // namespace

std::optional<PlainLayout> bootSectorLayout(const RecordedDisk& disk) {
  const RecordedSector* boot = nullptr;
  for (const RecordedTrack& track : disk.tracks) {
    if (track.physicalCylinder != 0 || track.physicalHead != 0) continue;
    for (const RecordedSector& sector : track.sectors) {
      if (holdsData(sector.soundness) && (boot == nullptr || sector.sector < boot->sector)) {
        boot = &sector;
      }
    }
    if (boot != nullptr) break;
  }
  if (boot == nullptr) return std::nullopt;
  const ByteView bytes(boot->data);
  // The last field read is two bytes at offset 26, so 28 bytes cover them all.
  if (!bytes.has(0, 28)) return std::nullopt;
  const uint16_t bytesPerSector = bytes.u16(11);
  const uint8_t sectorsPerCluster = bytes.u8(13);
  const uint8_t fats = bytes.u8(16);
  const uint16_t total = bytes.u16(19);
  const uint16_t sectorsPerTrack = bytes.u16(24);
  const uint16_t heads = bytes.u16(26);
  // The size must equal that of the recorded sector itself, and the nonzero track and head counts
  // let placeSectors divide by their product. A total of 0, which FAT uses when the count stands
  // in a wider field, is refused.
  const bool fat = bytesPerSector == boot->data.size() && isPowerOfTwo(sectorsPerCluster) &&
                   bytes.u16(14) != 0 && (fats == 1 || fats == 2) && bytes.u16(17) != 0 &&
                   total != 0 && bytes.u8(21) >= 0xF0 && bytes.u16(22) != 0 &&
                   sectorsPerTrack != 0 && sectorsPerTrack <= kMostSectorsPerTrack &&
                   size_t{sectorsPerTrack} * bytesPerSector <= kMostTrackDataBytes &&
                   heads != 0 && heads <= kMostHeads &&
                   total <= kMostCylinders * heads * sectorsPerTrack;
  if (!fat) return std::nullopt;
  return PlainLayout{bytesPerSector, sectorsPerTrack, heads, total};
}

PlainLayout recordedLayout(const RecordedDisk& disk) {
  std::map<uint32_t, uint32_t> sizes;
  for (const RecordedTrack& track : disk.tracks) {
    for (const RecordedSector& sector : track.sectors) {
      if (sector.bytes != 0) ++sizes[sector.bytes];
    }
  }
  PlainLayout layout;
  layout.sectorBytes = 512;
  uint32_t most = 0;
  for (const auto& [bytes, count] : sizes) {
    // The map runs from small to large, so on a tie the smaller size wins: nine sectors each of
    // 256 and 512 bytes give 256.
    if (count > most) {
      most = count;
      layout.sectorBytes = bytes;
    }
  }
  const uint32_t first = firstSectorNumber(disk, layout.sectorBytes);
  const uint32_t widest =
      std::min<uint32_t>(kMostSectorsPerTrack, kMostTrackDataBytes / layout.sectorBytes);
  layout.heads = 1;
  for (const RecordedTrack& track : disk.tracks) {
    for (const RecordedSector& sector : track.sectors) {
      if (sector.bytes != layout.sectorBytes) continue;
      if (sector.sector >= first && sector.sector - first < widest) {
        layout.sectorsPerTrack = std::max(layout.sectorsPerTrack, sector.sector - first + 1u);
      }
      if (track.physicalHead == 1) layout.heads = 2;
    }
  }
  return layout;
}

PlacedImage placeSectors(const RecordedDisk& disk, const std::optional<PlainLayout>& bootLayout) {
  if (bootLayout) {
    const PlainLayout& layout = *bootLayout;
    const uint32_t perCylinder = layout.sectorsPerTrack * layout.heads;
    // Rounded up so that the grid covers a last cylinder used in part: 725 sectors at 18 per
    // cylinder give 742 / 18 = 41.
    const uint32_t cylinders = (layout.totalSectors + perCylinder - 1) / perCylinder;
    Placement placement(disk, layout.sectorBytes, layout.sectorsPerTrack, layout.heads, cylinders);
    return fill(disk, placement.run(), layout);
  }
  PlainLayout layout = recordedLayout(disk);
  if (layout.sectorsPerTrack == 0) return PlacedImage{layout, {}, {}, 0};
  // The cylinder count is not known yet, so the grid is made as large as the limits allow and the
  // layout is trimmed afterwards.
  Placement placement(disk, layout.sectorBytes, layout.sectorsPerTrack, layout.heads,
                      kMostCylinders);
  const Grid& grid = placement.run();
  // The diskette ends with the last cylinder that holds a sector.
  uint32_t cylinders = 0;
  const uint32_t perCylinder = layout.sectorsPerTrack * layout.heads;
  for (size_t s = 0; s < grid.slots().size(); ++s) {
    // The last filled slot decides: at 18 per cylinder, slot 719 gives 719 / 18 + 1 = 40 cylinders
    // and so 720 sectors. A placed sector without data counts as well.
    if (grid.slots()[s] != nullptr) cylinders = static_cast<uint32_t>(s / perCylinder) + 1;
  }
  layout.totalSectors = cylinders * perCylinder;
  return fill(disk, grid, layout);
}

PlacedImage placeRecordedDisk(const RecordedDisk& disk) {
  return placeSectors(disk, bootSectorLayout(disk));
}

}  // namespace flopex
