#pragma once
// The system areas of a diskette that the expansion reads before its walk
// (the boot sector, the first FAT, the root directory), checked sector by
// sector: one that the image holds unsound makes every file suspect, so
// it is named before the files.

#include <cstdint>
#include <functional>
#include <span>

#include "core/damage_report.h"
#include "core/disk_geometry.h"
#include "core/sector_soundness.h"

namespace flopex {

// Reads sectors of the plain image with their soundness, as an image does.
using SoundSectorReader = std::function<bool(uint32_t first, std::span<uint8_t> dest,
                                             std::span<SectorSoundness> soundness)>;

// A run of sectors of the plain image.
struct SectorRun {
  uint32_t first = 0;
  uint32_t count = 0;
};

struct SystemAreaSectors {
  SectorRun bootSector;
  SectorRun fat;  // the first copy, the one the expansion reads
  SectorRun rootDirectory;
};

// The bytes of the FAT copy and of the root directory that the expansion
// read, which a hostile parameter block may make fewer than it claims.
struct SystemAreaBytes {
  uint32_t fat = 0;
  uint32_t root = 0;
};

// The sectors that hold those bytes, where the boot sector puts them.
SystemAreaSectors systemAreaSectors(const DiskGeometry& geometry, SystemAreaBytes bytes);

// Notes in the report every sector of the three areas that is read with
// an error, holds no data or lies beyond the end of the image. sectorBytes
// is what each sector the reader delivers holds; where it is not the boot
// sector's sector size, the areas are not whole sectors of the image and
// nothing is noted.
void noteSystemAreaDamage(const DiskGeometry& geometry, SystemAreaBytes bytes, uint32_t sectorBytes,
                          const SoundSectorReader& read, DamageReport& report);

}  // namespace flopex
