#pragma once
// The images of the formats that store sectors in an order of their own
// (reordered or compressed): the tables, the clusters and the plain
// image's sectors all come through the format's sector mapping,
// readImagedSectors.

#include <cstdint>
#include <optional>
#include <span>

#include "core/disk_image.h"

namespace flopex {

class SectorMappedImage : public DiskImage {
 public:
  using DiskImage::DiskImage;
  // The one sector size these formats hold; loadTables refuses any other.
  static constexpr uint16_t kStoredSectorBytes = 512;

  // Delivers count imaged sectors, from first on (16-bit sector numbers
  // that wrap), into dest. The k-th sector goes to dest at k × 512 or k ×
  // bytes per sector, as the format places them; a sector that does not
  // fit dest is a failure, never a write beyond it. Stops at the first
  // sector it cannot deliver.
  virtual bool readImagedSectors(uint16_t first, uint16_t count, std::span<uint8_t> dest) = 0;

  // Room that count delivered sectors need, whichever way they are placed.
  static size_t bytesForSectors(const DiskGeometry& geometry, uint32_t count);

  uint32_t sectorBytes() const override { return kStoredSectorBytes; }
  // Sectors of 512 bytes, as these readers deliver them; a boot sector of
  // another size or without sectors per track gives nullopt.
  std::optional<StoredSectors> storedSectors() override;
  // Sectors beyond the container's tables are left out, as its filler; the
  // others come through readImagedSectors, a run of them at a time, and a
  // run that fails leaves every sector from it on NoData.
  bool readSectors(uint32_t first, std::span<uint8_t> dest,
                   std::span<SectorSoundness> soundness) override;
  bool readCluster(const ClusterPlace& place, std::span<uint8_t> dest) override;

 protected:
  bool loadTables(ImageTables& tables) override;

  // Is this the sector size the reader delivers? These copiers only ever
  // stored 512-byte sectors: a boot sector that claims another size does
  // not describe what the file holds.
  virtual bool deliversSectorBytes(uint16_t bytes) const { return bytes == kStoredSectorBytes; }
  // Does the sector lie within the tables (stored or filled alike)?
  virtual bool sectorInTables(uint32_t sector) const = 0;
  // The sector after the end of the last track the container stores.
  virtual uint32_t storedSectorEnd() const = 0;
  // The most sectors the format's geometry can describe, stored or not.
  virtual uint32_t formatSectorLimit() const = 0;
  // Is a sector of the tables, once delivered, its track's filler?
  virtual bool sectorLeftOut(uint16_t sector) const = 0;

  static constexpr uint8_t kNotStoredFiller = 0xF6;

 private:
  // The longest run the tables and clusters ask for through readSectors:
  // a cluster of 255 sectors, or the sectors of a FAT or root copy.
  static constexpr size_t kLongestRun = 255;
  // count sectors from first on (16-bit numbers) into dest, as the tables
  // and the walk read them.
  bool readRun(uint16_t first, uint16_t count, std::span<uint8_t> dest);
};

// The uncompressed reordered formats: every imaged sector is either stored
// at a file position the format's tables give, or one byte repeated.
class PlacedSectorImage : public SectorMappedImage {
 public:
  using SectorMappedImage::SectorMappedImage;
  bool readImagedSectors(uint16_t first, uint16_t count, std::span<uint8_t> dest) override;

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
  virtual SectorSource locate(uint16_t sector) const = 0;
  bool sectorInTables(uint32_t sector) const override;
  uint32_t storedSectorEnd() const override;
  uint32_t formatSectorLimit() const override;
  // A cylinder or track that the file does not hold, every byte one value.
  bool sectorLeftOut(uint16_t sector) const override {
    return locate(sector).kind == SectorSource::Kind::Filled;
  }
  // Bytes of each sector and the distance between two in dest.
  virtual size_t placedSectorBytes() const { return layout_.geometry.bytesPerSector; }
};

}  // namespace flopex
