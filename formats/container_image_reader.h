#pragma once
// The readers of the track-level containers (TeleDisk, ImageDisk): the
// file is parsed once into its recorded sectors, which the sector
// placement turns into the plain image; every later read is served from
// that image and its soundness per sector.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/recorded_sector.h"
#include "formats/sector_mapped_reader.h"
#include "formats/sector_placement.h"

namespace flopex {

class ContainerImageReader : public SectorMappedReader {
 public:
  bool readGeometry(ReaderContext& context, const std::string& name, ImageLayout& layout) override;
  DiskType diskType(ReaderContext& context, const std::string& name,
                    const ImageLayout& layout) override;
  // Sector k of the run goes to dest at k × the placed sector size. A
  // sector without data, or beyond the end of the file, cannot be read.
  bool readSectors(ReaderContext& context, const ImageLayout& layout, Handle file, uint16_t first,
                   uint16_t count, std::span<uint8_t> dest) override;
  bool release(ReaderContext& context) override;

  // The plain image of the last image read; for the tests and the fuzz
  // targets.
  const PlacedImage& placed() const { return placed_; }

 protected:
  // The container's sectors; nullopt when the bytes are not this format's.
  virtual std::optional<RecordedDisk> parse(std::span<const uint8_t> file) const = 0;

  // At most kMostContainerBytes of the file from its start; nullopt when
  // it cannot be read.
  static std::optional<std::vector<uint8_t>> readContainer(ReaderContext& context,
                                                           const std::string& name);

  bool deliversSectorBytes(uint16_t bytes) const override {
    return bytes == placed_.layout.sectorBytes;
  }
  bool sectorInTables(const ImageLayout& layout, uint32_t sector) const override;
  uint32_t storedSectorEnd(const ImageLayout& layout) const override;
  // The plain image's sectors: the container holds no more.
  uint32_t formatSectorLimit(const ImageLayout& layout) const override;
  // The plain image: the boot sector's total of sectors, or without a FAT
  // boot sector the layout of the container's own IDs.
  std::optional<StoredSectors> layoutStoredSectors(ReaderContext& context,
                                                   const ImageLayout& layout, Handle file) override;
  bool readLayoutSectorRange(ReaderContext& context, const ImageLayout& layout, Handle file,
                             uint32_t first, uint32_t count, std::span<uint8_t> dest) override;

 private:
  bool readable(uint32_t sector) const;

  PlacedImage placed_;
};

}  // namespace flopex
