#pragma once
// The table loader and cluster reader of the formats that store sectors in
// an order of their own (reordered or compressed): both go through the
// format's sector mapping, readSectors.

#include <cstdint>
#include <span>
#include <string>

#include "core/format_handler.h"

namespace flopex {

class SectorMappedReader : public FormatHandler {
 public:
  bool loadTables(ReaderContext& context, const std::string& name, ImageTables& tables) override;
  bool readCluster(ReaderContext& context, Handle file, int32_t position, uint16_t firstSector,
                   ImageTables& tables) override;

  // Delivers count imaged sectors, from first on (16-bit sector numbers),
  // into dest. The k-th sector goes to dest at k × 512 or k × bytes per
  // sector, as the format places them; a sector that does not fit dest is
  // a failure, never a write beyond it.
  virtual bool readSectors(ReaderContext& context, Handle file, uint16_t first, uint16_t count,
                           std::span<uint8_t> dest) = 0;

  // Room that count delivered sectors need, whichever way they are placed.
  static size_t bytesForSectors(const DiskGeometry& geometry, uint32_t count);

 protected:
  // Can loadTables and readCluster work? (Compressed formats need the
  // tables that their readGeometry builds.)
  virtual bool ready() const { return true; }
};

}  // namespace flopex
