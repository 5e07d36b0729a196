/*
 * Serves runs of sectors from an image that stores whole track sides, expanding one side at a time
 * into trackBuffer. readImagedSectors splits each sector number into a side and an offset, and
 * decodeTrack fills the buffer through sideInTable and expandSide, which a derived class supplies.
 * setSectorsPerTrack has to come before takeTrackBuffer, which sizes the buffer from trackBytes.
 */
#include "formats/track_side_reader.h"

#include "core/dos_arithmetic.h"

#include <algorithm>

namespace flopex {

// 127 × 512 = 65024 still fits trackBytes, while 128 × 512 = 65536 would wrap to 0. A refusal
// leaves both fields as they were.
bool TrackSideImage::setSectorsPerTrack(uint16_t sectors) {
  if (sectors == 0 || sectors >= kSectorsLimit) return false;
  headerSectors = sectors;
  trackBytes = wrap16(sectors * kSectorBytes);
  return true;
}

void TrackSideImage::takeTrackBuffer() {
  trackBuffer.assign(trackBytes, 0);
  cachedTrack = kNoTrack;
}

bool TrackSideImage::decodeTrack(uint16_t side) {
  if (side == cachedTrack) return true;
  if (!sideInTable(side)) {
    cachedTrack = kNoTrack;
    return false;
  }
  if (trackOffsets[side] == 0) {
    std::fill(trackBuffer.begin(), trackBuffer.end(), kFiller);
    cachedTrack = side;
    return true;
  }
  // From here the buffer may hold part of a side that fails to expand.
  cachedTrack = kNoTrack;
  if (!expandSide(side)) return false;
  cachedTrack = side;
  return true;
}

bool TrackSideImage::sectorInTables(uint32_t sector) const {
  const uint16_t sectorsPerTrack = layout_.geometry.sectorsPerTrack;
  return sectorsPerTrack != 0 && sector / sectorsPerTrack < trackCount;
}

bool TrackSideImage::sectorLeftOut(uint16_t sector) const {
  const uint16_t sectorsPerTrack = layout_.geometry.sectorsPerTrack;
  // Zero sectors per track becomes an index past the table, so the answer is false without a
  // division by zero.
  const uint32_t side = sectorsPerTrack == 0 ? kTrackEntries : sector / sectorsPerTrack;
  return side < kTrackEntries && trackOffsets[side] == 0;
}

uint32_t TrackSideImage::storedSectorEnd() const {
  // Searching back from the last side counts the gaps before it: if side 99 is the last one
  // stored, at 18 sectors per track the end is 1800.
  for (uint32_t side = std::min<uint32_t>(trackCount, kTrackEntries); side > 0; --side) {
    if (trackOffsets[side - 1] != 0) return side * layout_.geometry.sectorsPerTrack;
  }
  return 0;
}

uint32_t TrackSideImage::formatSectorLimit() const {
  return (kTrackEntries - 1) * uint32_t{layout_.geometry.sectorsPerTrack};
}

bool TrackSideImage::readImagedSectors(uint16_t first, uint16_t count, std::span<uint8_t> dest) {
  if (count == 0) return true;
  const uint16_t sectorsPerTrack = layout_.geometry.sectorsPerTrack;
  // The track buffer holds the header's number of sectors; any other
  // number (0 included) would address outside it.
  if (sectorsPerTrack != headerSectors ||
      trackBuffer.size() < static_cast<size_t>(sectorsPerTrack) * kSectorBytes) {
    return false;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const auto sector = wrap16(first + k);
    const size_t destOffset = k * kSectorBytes;
    if (dest.size() < destOffset + kSectorBytes) return false;
    if (!decodeTrack(wrap16(sector / sectorsPerTrack))) return false;
    // At 18 sectors per track, sector 40 is side 2, sector 4, at offset 2048.
    const size_t sideOffset = (sector % sectorsPerTrack) * kSectorBytes;
    std::copy_n(trackBuffer.begin() + static_cast<std::ptrdiff_t>(sideOffset), kSectorBytes,
                dest.begin() + static_cast<std::ptrdiff_t>(destOffset));
  }
  return true;
}

}  // namespace flopex
