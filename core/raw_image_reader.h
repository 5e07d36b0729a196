#pragma once
// Images that store the diskette's sectors plainly, in order, behind a
// header: the boot sector gives the geometry, and the FAT, the root
// directory and every cluster lie at offsets computed from it.

#include <string>

#include "core/format_handler.h"

namespace flopex {

// Reads the boot sector at the offset into the boot-sector buffer and takes
// the geometry from it; imageDataOffset becomes the offset. On failure the
// geometry keeps its old values.
bool readBootSectorAt(ReaderContext& context, const std::string& name, int32_t offset);

// The shared table loader and cluster reader of the plain formats.
class PlainImageReader : public FormatHandler {
 public:
  bool loadTables(ReaderContext& context, const std::string& name, ImageTables& tables) override;
  bool readCluster(ReaderContext& context, Handle file, int32_t position, uint16_t firstSector,
                   ImageTables& tables) override;
  // The data after the header, in sectors of the boot sector's size; bytes
  // after the last whole sector are not a sector.
  std::optional<StoredSectors> storedSectors(ReaderContext& context, Handle file) override;
  bool readSectorRange(ReaderContext& context, Handle file, uint32_t first, uint32_t count,
                       std::span<uint8_t> dest) override;
};

// Code 14: the boot sector is searched for, by the probe and again by
// readGeometry, which a forced code calls without the probe; code 15: its
// offset is given by the user. Both read it at the search offset.
class SearchedBootSectorReader : public PlainImageReader {
 public:
  explicit SearchedBootSectorReader(bool searches) : searches_(searches) {}
  bool probe(ReaderContext& context, const std::string& name) override;
  bool readGeometry(ReaderContext& context, const std::string& name) override;
  DiskType diskType(ReaderContext& context, const std::string& name) override;

 private:
  bool searches_;
};

// The lowest offset at which a boot sector starts (EBh, any byte, 90h), read
// in windows of the boot-sector buffer; -1 when there is none or a read fails.
int32_t searchBootSector(ReaderContext& context, const std::string& name);

}  // namespace flopex
