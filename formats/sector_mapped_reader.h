#pragma once
// The table loader and cluster reader of the formats that store sectors in
// an order of their own (reordered or compressed): both go through the
// format's sector mapping, readSectors.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/format_handler.h"

namespace flopex {

class SectorMappedReader : public FormatHandler {
 public:
  // The one sector size these formats hold; loadTables refuses any other.
  static constexpr uint16_t kStoredSectorBytes = 512;

  // Delivers count imaged sectors, from first on (16-bit sector numbers),
  // into dest. The k-th sector goes to dest at k × 512 or k × bytes per
  // sector, as the format places them; a sector that does not fit dest is
  // a failure, never a write beyond it.
  virtual bool readSectors(ReaderContext& context, const ImageLayout& layout, Handle file,
                           uint16_t first, uint16_t count, std::span<uint8_t> dest) = 0;

  // Room that count delivered sectors need, whichever way they are placed.
  static size_t bytesForSectors(const DiskGeometry& geometry, uint32_t count);

 protected:
  bool loadLayoutTables(ReaderContext& context, const std::string& name, const ImageLayout& layout,
                        ImageTables& tables) override;
  bool readLayoutCluster(ReaderContext& context, const ImageLayout& layout, Handle file,
                         int32_t position, uint16_t firstSector, ImageTables& tables) override;
  // Sectors of 512 bytes, as these readers deliver them; a boot sector of
  // another size or without sectors per track gives nullopt.
  std::optional<StoredSectors> layoutStoredSectors(ReaderContext& context,
                                                   const ImageLayout& layout, Handle file) override;
  // Sectors beyond the container's tables are filler; the others come
  // through readSectors, a run of them at a time.
  bool readLayoutSectorRange(ReaderContext& context, const ImageLayout& layout, Handle file,
                             uint32_t first, uint32_t count, std::span<uint8_t> dest) override;

  // Does the sector lie within the tables (stored or filled alike)?
  virtual bool sectorInTables(const ImageLayout& layout, uint32_t sector) const = 0;
  // The sector after the end of the last track the container stores.
  virtual uint32_t storedSectorEnd(const ImageLayout& layout) const = 0;
  // The most sectors the format's geometry can describe, stored or not.
  virtual uint32_t formatSectorLimit(const ImageLayout& layout) const = 0;

  static constexpr uint8_t kNotStoredFiller = 0xF6;
};

// The uncompressed reordered formats: every imaged sector is either stored
// at a file position the format's tables give, or one byte repeated.
class PlacedSectorReader : public SectorMappedReader {
 public:
  bool readSectors(ReaderContext& context, const ImageLayout& layout, Handle file, uint16_t first,
                   uint16_t count, std::span<uint8_t> dest) override;

 protected:
  struct SectorSource {
    enum class Kind { Stored, Filled, Unmapped } kind = Kind::Unmapped;
    int32_t position = 0;  // Stored: 32-bit file position; a negative one fails
    uint8_t fill = 0;      // Filled: the byte of every position
  };
  static SectorSource stored(int32_t position) { return {SectorSource::Kind::Stored, position, 0}; }
  static SectorSource filled(uint8_t fill) { return {SectorSource::Kind::Filled, 0, fill}; }
  static SectorSource unmapped() { return {}; }

  // Where the sector comes from; unmapped where the tables cannot say
  // (no track size, a number beyond the tables).
  virtual SectorSource locate(const ImageLayout& layout, uint16_t sector) const = 0;
  bool sectorInTables(const ImageLayout& layout, uint32_t sector) const override;
  uint32_t storedSectorEnd(const ImageLayout& layout) const override;
  uint32_t formatSectorLimit(const ImageLayout& layout) const override;
  // Bytes of each sector and the distance between two in dest.
  virtual size_t sectorBytes(const DiskGeometry& geometry) const { return geometry.bytesPerSector; }
};

}  // namespace flopex
