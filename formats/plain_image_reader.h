#pragma once
// Images that store the diskette's sectors plainly, in order, behind a
// header: the boot sector gives the geometry, and the FAT, the root
// directory and every cluster lie at offsets computed from it.

#include <string>

#include "core/format_handler.h"

namespace flopex {

// Reads the boot sector at the offset and takes the geometry from it; the
// layout's bootSectorOffset becomes the offset. On failure the layout keeps
// its old values.
bool readBootSectorAt(ReaderContext& context, const std::string& name, int32_t offset,
                      ImageLayout& layout);

// The shared table loader and cluster reader of the plain formats.
class PlainImageReader : public FormatHandler {
 protected:
  bool loadLayoutTables(ReaderContext& context, const std::string& name, const ImageLayout& layout,
                        ImageTables& tables) override;
  bool readLayoutCluster(ReaderContext& context, const ImageLayout& layout, Handle file,
                         int32_t position, uint16_t firstSector, ImageTables& tables) override;
};

}  // namespace flopex
