#pragma once
// The layout of the image in hand, as its reader's readGeometry found it:
// the imaged diskette's geometry and where in the file its sectors lie.
// The caller keeps it and hands it to every later call for the image.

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
  // Did readGeometry succeed for this image? Tables and clusters are read
  // only from a ready layout.
  bool ready = false;
};

}  // namespace flopex
