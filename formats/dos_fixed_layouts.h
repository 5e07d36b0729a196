#pragma once
// The 160K, 180K and 320K diskettes of DOS 1 and 2, which DOS reads by the
// media byte in the first byte of the FAT, not by the boot sector: their
// boot sectors may hold no parameter block at all, or one that other
// systems wrote wrongly. Yet other systems formatted such diskettes with
// layouts of their own and said so in the boot sector, so the boot sector
// is set aside only where the tree reads better with the fixed layout.

#include <cstdint>

#include "core/byte_view.h"
#include "core/disk_geometry.h"

namespace flopex {

// Bytes of the diskettes with a fixed layout; an image of another size is
// none of them.
bool hasFixedLayoutSize(int64_t imageBytes);

// image: the bytes from the boot sector to the end of the file. Where the
// FAT's first byte names one of these diskettes (FEh 160K, FCh 180K, FFh
// 320K), the image holds exactly that diskette's bytes, the parameter block
// disagrees with the fixed layout, and the root's files and directories
// read soundly with the fixed layout more often than with the parameter
// block (or the parameter block cannot be read with at all), the geometry
// takes the fixed layout (firstDataSector included) and the answer is
// true; otherwise it is left as it is.
bool takeDosFixedLayout(DiskGeometry& geometry, ByteView image);

}  // namespace flopex
