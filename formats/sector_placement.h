#pragma once
// Turns the sectors a track-level container recorded into the plain image:
// the diskette's sectors in order from the boot sector (cylinder, head,
// sector), each with its soundness. A sector's place is given by the IDs
// it carries, not by where the file holds it, so interleaved tracks,
// tracks stored out of order, double-stepped reads and sides numbered
// oddly come out right; where a track's IDs are missing, repeated by other
// tracks or contradict the geometry, the physical track serves.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/sector_soundness.h"
#include "formats/recorded_sector.h"

namespace flopex {

// Bytes that stand for a sector the plain image has no data for.
inline constexpr uint8_t kContainerFiller = 0xF6;

struct PlainLayout {
  uint32_t sectorBytes = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t heads = 0;
  uint32_t totalSectors = 0;
};

// The layout a FAT boot sector gives, when the recorded boot sector (the
// first sector of cylinder 0, head 0) is one: a parameter block of sizes
// FAT12 diskettes use, matching the sector's own size and within the
// diskette limits.
std::optional<PlainLayout> bootSectorLayout(const RecordedDisk& disk);

// The layout the container's own IDs give: the most common sector size,
// the highest sector number, the sides and cylinders that hold sectors.
PlainLayout recordedLayout(const RecordedDisk& disk);

struct PlacedImage {
  PlainLayout layout;
  std::vector<uint8_t> bytes;  // totalSectors × sectorBytes
  std::vector<SectorSoundness> soundness;
  // The number of the sector after the last one that holds data.
  uint32_t storedEnd = 0;
};

// The plain image of the layout (the boot sector's, else the recorded
// one); sectors of another size are not part of it.
PlacedImage placeSectors(const RecordedDisk& disk, const std::optional<PlainLayout>& bootLayout);

// The two steps in one: the boot sector's layout where there is one.
PlacedImage placeRecordedDisk(const RecordedDisk& disk);

}  // namespace flopex
