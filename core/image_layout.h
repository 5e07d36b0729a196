#pragma once
// The layout of an image, as its format's readGeometry found it: the
// imaged diskette's geometry and where in the file its sectors lie.

#include <cstdint>

#include "core/disk_geometry.h"

namespace flopex {

struct ImageLayout {
  DiskGeometry geometry;
  // File offset of the imaged boot sector (after the header, or where the
  // search found it or /L put it); plain images hold every sector in order
  // from here on.
  int32_t bootSectorOffset = 0;
  // DUP: a 1.2M diskette kept in 1.44M sides, each padded to 18 sectors.
  bool wideTrackSides = false;
};

}  // namespace flopex
