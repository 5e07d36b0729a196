#pragma once
// How many sectors the plain image of a container holds. A diskette is
// never larger than 2.88 MB, and a boot sector's total is believed only
// where it describes a FAT diskette and only within what the container's
// own geometry can hold; the sectors the container stores are never cut
// short by these bounds.

#include <cstdint>
#include <optional>

#include "core/disk_geometry.h"
#include "core/disk_image.h"

namespace flopex {

// The largest diskette there is: 5,760 sectors of 512 bytes.
inline constexpr uint64_t kLargestDisketteBytes = 5760 * 512;

// Sectors of 128, 256, 512, 1024, 2048 or 4096 bytes.
bool isDisketteSectorSize(uint32_t bytes);

// Does the parameter block describe a FAT file system at all: a sector
// size of a diskette, a power of two sectors per cluster, and none of the
// counts a FAT volume needs at zero.
bool describesFatDiskette(const DiskGeometry& geometry);

// The sectors of the plain image; nullopt where the sectors are of no
// diskette's size. With a FAT boot sector, exactly its total of sectors as
// far as the container can hold it; without one, what the container holds.
std::optional<uint32_t> plainImageSectors(const DiskGeometry& geometry, const StoredSectors& stored);

}  // namespace flopex
