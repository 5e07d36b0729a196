#pragma once
// Images that store the diskette's sectors plainly, in order, behind a
// header: the boot sector gives the geometry, and the FAT, the root
// directory and every cluster lie at offsets computed from it.

#include <optional>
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
  // The data after the header, in sectors of the boot sector's size; bytes
  // after the last whole sector are not a sector.
  std::optional<StoredSectors> layoutStoredSectors(ReaderContext& context,
                                                   const ImageLayout& layout, Handle file) override;
  bool readLayoutSectorRange(ReaderContext& context, const ImageLayout& layout, Handle file,
                             uint32_t first, uint32_t count, std::span<uint8_t> dest) override;
};

}  // namespace flopex
