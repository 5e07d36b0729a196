#include "core/plain_sectors.h"

#include <algorithm>

#include "core/image_tables.h"

namespace flopex {

bool PlainSectors::plan() {
  const auto stored = handler_.storedSectors(context_, layout_, image_);
  if (!stored || stored->sectorBytes == 0) return false;
  sectorBytes_ = stored->sectorBytes;
  // No stored sector is dropped, and the diskette is whole even where
  // the container ends early.
  sectorCount_ = std::max<uint32_t>(stored->count, layout_.geometry.totalSectors);
  return sectorCount_ != 0;
}

PlainSectors::Outcome PlainSectors::readAll(
    bool fillUnreadable, const std::function<bool(std::span<const uint8_t>)>& take,
    std::vector<uint32_t>* unreadable) {
  const uint32_t perChunk = std::max<uint32_t>(1, kOutputBufferBytes / sectorBytes_);
  std::vector<uint8_t> chunk(size_t{perChunk} * sectorBytes_);
  for (uint32_t first = 0; first < sectorCount_; first += perChunk) {
    const uint32_t count = std::min(perChunk, sectorCount_ - first);
    const auto bytes = std::span(chunk).first(size_t{count} * sectorBytes_);
    if (!readRange(first, count, bytes, fillUnreadable, unreadable)) return Outcome::ReadFailed;
    if (!take(bytes)) return Outcome::Refused;
  }
  return Outcome::Done;
}

bool PlainSectors::readRange(uint32_t first, uint32_t count, std::span<uint8_t> bytes,
                             bool fillUnreadable, std::vector<uint32_t>* unreadable) {
  if (handler_.readSectorRange(context_, layout_, image_, first, count, bytes)) return true;
  for (uint32_t k = 0; k < count; ++k) {
    const auto sector = bytes.subspan(size_t{k} * sectorBytes_, sectorBytes_);
    if (handler_.readSectorRange(context_, layout_, image_, first + k, 1, sector)) continue;
    if (!fillUnreadable) return false;
    std::fill(sector.begin(), sector.end(), kUnreadableFiller);
    if (unreadable != nullptr) unreadable->push_back(first + k);
  }
  return true;
}

}  // namespace flopex
