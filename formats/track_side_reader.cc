#include "formats/track_side_reader.h"

#include "core/dos_arithmetic.h"

#include <algorithm>

namespace flopex {

void TrackSideReader::forgetImage() {
  trackBuffer = {};
  readerReady = false;
  cachedTrack = kNoTrack;
  trackOffsets.fill(0);
  trackCount = 0;
  trackBytes = 0;
  headerSectors = 0;
}

bool TrackSideReader::setSectorsPerTrack(uint16_t sectors) {
  if (sectors == 0 || sectors >= kSectorsLimit) return false;
  headerSectors = sectors;
  trackBytes = wrap16(sectors * kSectorBytes);
  return true;
}

void TrackSideReader::becomeReady() {
  trackBuffer.assign(trackBytes, 0);
  cachedTrack = kNoTrack;
  readerReady = true;
}

bool TrackSideReader::release(ReaderContext&) {
  trackBuffer = {};
  readerReady = false;
  cachedTrack = kNoTrack;
  return true;
}

bool TrackSideReader::decodeTrack(ImageFiles& files, Handle file, uint16_t side) {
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
  if (!expandSide(files, file, side)) return false;
  cachedTrack = side;
  return true;
}

bool TrackSideReader::sectorInTables(const ImageLayout& layout, uint32_t sector) const {
  const uint16_t sectorsPerTrack = layout.geometry.sectorsPerTrack;
  return sectorsPerTrack != 0 && sector / sectorsPerTrack < trackCount;
}

uint32_t TrackSideReader::storedSectorEnd(const ImageLayout& layout) const {
  for (uint32_t side = std::min<uint32_t>(trackCount, kTrackEntries); side > 0; --side) {
    if (trackOffsets[side - 1] != 0) return side * layout.geometry.sectorsPerTrack;
  }
  return 0;
}

uint32_t TrackSideReader::formatSectorLimit(const ImageLayout& layout) const {
  return (kTrackEntries - 1) * uint32_t{layout.geometry.sectorsPerTrack};
}

bool TrackSideReader::readSectors(ReaderContext& context, const ImageLayout& layout, Handle file,
                                  uint16_t first, uint16_t count, std::span<uint8_t> dest) {
  if (count == 0) return true;
  const uint16_t sectorsPerTrack = layout.geometry.sectorsPerTrack;
  // The track buffer holds the header's number of sectors; any other
  // number (0 included) would address outside it.
  if (!readerReady || sectorsPerTrack != headerSectors ||
      trackBuffer.size() < static_cast<size_t>(sectorsPerTrack) * kSectorBytes) {
    return false;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const auto sector = wrap16(first + k);
    const size_t destOffset = k * kSectorBytes;
    if (dest.size() < destOffset + kSectorBytes) return false;
    if (!decodeTrack(context.files, file, wrap16(sector / sectorsPerTrack))) {
      return false;
    }
    const size_t sideOffset = (sector % sectorsPerTrack) * kSectorBytes;
    std::copy_n(trackBuffer.begin() + static_cast<std::ptrdiff_t>(sideOffset), kSectorBytes,
                dest.begin() + static_cast<std::ptrdiff_t>(destOffset));
  }
  return true;
}

}  // namespace flopex
