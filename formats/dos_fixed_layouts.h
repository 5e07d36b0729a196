#pragma once
// The 160K, 180K and 320K diskettes of DOS 1 and 2, which DOS reads by the
// media byte in the first byte of the FAT, not by the boot sector: their
// boot sectors may hold no parameter block at all, or one that other
// systems wrote wrongly.

#include <cstdint>

#include "core/disk_geometry.h"

namespace flopex {

// Where the FAT's first byte names one of these diskettes (FEh 160K, FCh
// 180K, FFh 320K), the image from its boot sector on holds exactly that
// diskette's bytes, and the parameter block disagrees with the diskette's
// fixed layout, the geometry takes the fixed layout (firstDataSector
// included) and the answer is true; otherwise it is left as it is.
bool takeDosFixedLayout(DiskGeometry& geometry, uint8_t fatFirstByte, int64_t imageBytes);

}  // namespace flopex
