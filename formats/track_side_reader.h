#pragma once
// What the two compressed copiers share: a table of where each track side
// is stored, one decoded side held in a buffer (two requests for the same
// side read the file once), and sides that are not stored read as filler.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/sector_mapped_reader.h"

namespace flopex {

class TrackSideImage : public SectorMappedImage {
 public:
  using SectorMappedImage::SectorMappedImage;
  // Sectors are 512 bytes and lie 512 apart, whatever bytes per sector says.
  bool readImagedSectors(uint16_t first, uint16_t count, std::span<uint8_t> dest) override;

 protected:

  static constexpr uint8_t kFiller = 0xF6;
  static constexpr size_t kSectorBytes = 512;
  static constexpr uint16_t kNoTrack = 0xFFFF;
  // The sides of up to 82 cylinders, and one entry more.
  static constexpr size_t kTrackEntries = 165;
  // Sectors per track × 512 must fit the 16 bits of trackBytes.
  static constexpr uint16_t kSectorsLimit = 128;

  // The sides of the diskette the header names; the table's entry past
  // them has no record of its own.
  bool sectorInTables(uint32_t sector) const override;
  uint32_t storedSectorEnd() const override;
  // 82 cylinders of two sides, whatever the header names.
  uint32_t formatSectorLimit() const override;
  // A side that the copier did not store.
  bool sectorLeftOut(uint16_t sector) const override;

  // Sets the side geometry from a header's sectors per track; false when
  // the track buffer could not hold it.
  bool setSectorsPerTrack(uint16_t sectors);
  // Takes the track buffer, once the track table is built.
  void takeTrackBuffer();

  // Is the side one of the table's? Sides beyond it lie past the diskette.
  virtual bool sideInTable(uint16_t side) const = 0;
  // Expands the stored side into trackBuffer.
  virtual bool expandSide(uint16_t side) = 0;

  std::array<uint32_t, kTrackEntries> trackOffsets{};  // 0: the side is not stored
  uint16_t trackCount = 0;
  uint16_t trackBytes = 0;
  uint16_t headerSectors = 0;  // the sectors per track trackBuffer is sized for
  std::vector<uint8_t> trackBuffer;
  uint16_t cachedTrack = kNoTrack;

 private:
  // Makes trackBuffer hold track side `side`.
  bool decodeTrack(uint16_t side);
};

}  // namespace flopex
