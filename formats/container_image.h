#pragma once
// The images of the track-level containers (TeleDisk, ImageDisk): the file
// is parsed once into its recorded sectors, which the sector placement
// turns into the plain image; every later read is served from that image,
// each sector with the soundness the placement gave it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/recorded_sector.h"
#include "formats/sector_mapped_reader.h"
#include "formats/sector_placement.h"

namespace flopex {

class ContainerImage : public SectorMappedImage {
 public:
  using SectorMappedImage::SectorMappedImage;

  uint32_t sectorBytes() const override { return placed_.layout.sectorBytes; }
  // The plain image: the boot sector's total of sectors, or without a FAT
  // boot sector the layout of the container's own IDs.
  std::optional<StoredSectors> storedSectors() override;
  // Each sector as the placement left it: stored bytes, bytes read with an
  // error, or the filler of a sector left out by design, all delivered; a
  // sector without data, or beyond the end of the file or of the plain
  // image, is not.
  bool readSectors(uint32_t first, std::span<uint8_t> dest,
                   std::span<SectorSoundness> soundness) override;
  // The k-th sector goes to dest at k × the placed sector size; 16-bit
  // sector numbers that wrap, as the walk gives them.
  bool readImagedSectors(uint16_t first, uint16_t count, std::span<uint8_t> dest) override;

 protected:
  // The container's sectors; nullopt when the bytes are not this format's.
  virtual std::optional<RecordedDisk> parse(std::span<const uint8_t> file) const = 0;

  // At most kMostContainerBytes of the file from its start; nullopt when
  // it cannot be read.
  static std::optional<std::vector<uint8_t>> readContainer(ImageFile& file);

  bool readGeometry() override;
  DiskType findDiskType() override { return bootSectorDiskType(layout_.geometry); }

  bool deliversSectorBytes(uint16_t bytes) const override {
    return bytes == placed_.layout.sectorBytes;
  }
  bool sectorInTables(uint32_t sector) const override {
    return sector < placed_.layout.totalSectors;
  }
  uint32_t storedSectorEnd() const override { return placed_.storedEnd; }
  // The plain image's sectors: the container holds no more.
  uint32_t formatSectorLimit() const override { return placed_.layout.totalSectors; }
  bool sectorLeftOut(uint16_t sector) const override {
    return sectorInTables(sector) && placed_.soundness.at(sector) == SectorSoundness::LeftOut;
  }

 private:
  // Does the sector lie in the plain image and hold bytes to deliver?
  bool readable(uint32_t sector) const {
    return sectorInTables(sector) && delivered(placed_.soundness.at(sector));
  }
  std::span<const uint8_t> placedSector(uint32_t sector) const;

  PlacedImage placed_;
};

}  // namespace flopex
