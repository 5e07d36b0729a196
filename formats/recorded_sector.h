#pragma once
// One sector as a track-level container (TeleDisk, ImageDisk) records it:
// where the drive was when it was read, the IDs it carried, and its bytes.
// The container parsers produce lists of these; the sector placement turns
// them into the plain image.

#include <cstdint>
#include <vector>

#include "core/sector_soundness.h"

namespace flopex {

// The largest sector a size code names (code 6).
inline constexpr uint32_t kLargestSectorBytes = 8192;
inline constexpr uint8_t kLargestSizeCode = 6;

// Bytes of a sector of the size code; 0 for codes beyond the largest.
inline uint32_t sectorBytesOfCode(uint8_t sizeCode) {
  return sizeCode <= kLargestSizeCode ? 128u << sizeCode : 0;
}

struct RecordedSector {
  // The physical track the record stood in.
  uint8_t physicalCylinder = 0;
  uint8_t physicalHead = 0;
  // The IDs the sector carried.
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t sector = 0;
  uint32_t bytes = 0;  // its size; 0 where the size code names none
  // Stored, ReadWithError, LeftOut or NoData; the placement adds BeyondEnd.
  SectorSoundness soundness = SectorSoundness::NoData;
  // bytes long unless the soundness is NoData or LeftOut.
  std::vector<uint8_t> data;
};

struct RecordedTrack {
  uint8_t physicalCylinder = 0;
  uint8_t physicalHead = 0;
  std::vector<RecordedSector> sectors;
};

// What a container holds: its tracks in file order, and whether the file
// ended before the container's own end (a cut image).
struct RecordedDisk {
  std::vector<RecordedTrack> tracks;
  bool cut = false;
};

}  // namespace flopex
