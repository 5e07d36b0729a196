/*
 * Streams an image's sectors to a callback through one reused chunk buffer. plan() must have
 * returned true before readAll() runs, since readAll() divides by the sector size that plan()
 * stores.
 */
#include "core/plain_sectors.h"

#include <algorithm>

#include "core/image_tables.h"
#include "core/plain_image_extent.h"

namespace flopex {

bool PlainSectors::plan() {
  const auto stored = image_.storedSectors();
  if (!stored) return false;
  const std::optional<uint32_t> count = plainImageSectors(image_.layout().geometry, *stored);
  if (!count) return false;
  sectorBytes_ = stored->sectorBytes;
  sectorCount_ = *count;
  return sectorCount_ != 0 && sectorBytes_ != 0;
}

PlainSectors::Outcome PlainSectors::readAll(
    bool fillUnreadable, const std::function<bool(std::span<const uint8_t>)>& take,
    std::vector<uint32_t>* damaged) {
  // A sector larger than the output buffer still gets a chunk of its own.
  const uint32_t perChunk = std::max<uint32_t>(1, kOutputBufferBytes / sectorBytes_);
  std::vector<uint8_t> chunk(size_t{perChunk} * sectorBytes_);
  std::vector<SectorSoundness> soundness(perChunk);
  for (uint32_t first = 0; first < sectorCount_; first += perChunk) {
    const uint32_t count = std::min(perChunk, sectorCount_ - first);
    // The last chunk may be shorter: 20 sectors at 8 per chunk go out as 8, 8 and 4.
    const auto bytes = std::span(chunk).first(size_t{count} * sectorBytes_);
    const auto sounds = std::span(soundness).first(count);
    if (!readRange(first, bytes, sounds, fillUnreadable)) return Outcome::ReadFailed;
    // Damage is noted before `take` is asked, so a refused chunk's sectors are already listed; a
    // chunk that ends in ReadFailed adds none.
    if (damaged != nullptr) {
      for (uint32_t k = 0; k < count; ++k) {
        if (sounds[k] == SectorSoundness::ReadWithError || !delivered(sounds[k])) {
          damaged->push_back(first + k);
        }
      }
    }
    if (!take(bytes)) return Outcome::Refused;
  }
  return Outcome::Done;
}

bool PlainSectors::readRange(uint32_t first, std::span<uint8_t> bytes,
                             std::span<SectorSoundness> soundness, bool fillUnreadable) {
  if (image_.readSectors(first, bytes, soundness)) return true;
  for (uint32_t k = 0; k < soundness.size(); ++k) {
    const auto sector = bytes.subspan(size_t{k} * sectorBytes_, sectorBytes_);
    if (image_.readSectors(first + k, sector, soundness.subspan(k, 1))) continue;
    // Without filler the first unreadable sector ends the retry, and the sectors after it are not
    // tried.
    if (!fillUnreadable) return false;
    std::fill(sector.begin(), sector.end(), kUnreadableFiller);
  }
  return true;
}

}  // namespace flopex
