/*
 * Turns a container file into an in-memory plain image and serves sectors from it. readGeometry
 * drives the load: readContainer fetches the bytes, the format's own parse finds the recorded
 * sectors, and placeSectors lays them out in order. The result stays in placed_, from which the
 * read methods take sector size, end and soundness without going back to the file, so readGeometry
 * has to succeed first.
 */
#include "formats/container_image.h"

#include <algorithm>

#include "core/byte_view.h"
#include "core/dos_arithmetic.h"
#include "formats/container_limits.h"

namespace flopex {

std::optional<std::vector<uint8_t>> ContainerImage::readContainer(ImageFile& file) {
  if (!file.ok()) return std::nullopt;
  const int32_t size = file.size();
  if (size < 0) return std::nullopt;
  // A file longer than the cap is cut to it, not refused. The negative size is ruled out above
  // because the cast would turn -1 into a huge count.
  std::vector<uint8_t> bytes(std::min<size_t>(static_cast<size_t>(size), kMostContainerBytes));
  if (!file.readAt(0, bytes)) return std::nullopt;
  return bytes;
}

bool ContainerImage::readGeometry() {
  const auto bytes = readContainer(file_);
  if (!bytes) return false;
  const auto disk = parse(*bytes);
  if (!disk) return false;
  const auto bootLayout = bootSectorLayout(*disk);
  PlacedImage placed = placeSectors(*disk, bootLayout);
  // Refers into the local placed, so each use of plain must come before the move at the end.
  const PlainLayout& plain = placed.layout;
  // Even the smallest sector holds the parameter block.
  if (plain.totalSectors == 0 || plain.sectorBytes < kParameterBlockOffset + kParameterBlockBytes) {
    return false;
  }
  DiskGeometry& geometry = layout_.geometry;
  geometry.setFromBootSector(ByteView(std::span<const uint8_t>(placed.bytes).first(plain.sectorBytes)));
  if (!bootLayout) {
    // No FAT: the container's IDs say what the diskette is.
    geometry.bytesPerSector = wrap16(plain.sectorBytes);
    geometry.sectorsPerTrack = wrap16(plain.sectorsPerTrack);
    geometry.headCount = wrap16(plain.heads);
    geometry.totalSectors = wrap16(plain.totalSectors);
    geometry.computeFirstDataSector();
  }
  layout_.bootSectorOffset = 0;
  layout_.wideTrackSides = false;
  // Stored only when nothing can fail any more: a false return leaves both placed_ and layout_ as
  // they were.
  placed_ = std::move(placed);
  return true;
}

std::optional<StoredSectors> ContainerImage::storedSectors() {
  const uint32_t total = placed_.layout.totalSectors;
  if (total == 0) return std::nullopt;
  return StoredSectors{placed_.layout.sectorBytes, total, formatSectorLimit()};
}

// Does no range check; callers first make sure that the sector is below totalSectors.
std::span<const uint8_t> ContainerImage::placedSector(uint32_t sector) const {
  const size_t bytes = placed_.layout.sectorBytes;
  return std::span(placed_.bytes).subspan(size_t{sector} * bytes, bytes);
}

bool ContainerImage::readSectors(uint32_t first, std::span<uint8_t> dest,
                                 std::span<SectorSoundness> soundness) {
  const size_t bytes = placed_.layout.sectorBytes;
  if (dest.size() < uint64_t{soundness.size()} * bytes) {
    std::fill(soundness.begin(), soundness.end(), SectorSoundness::NoData);
    return false;
  }
  // One undelivered sector makes the answer false, but the loop goes on so that each sector still
  // gets its soundness. Past the end, dest is left untouched.
  bool all = true;
  for (size_t k = 0; k < soundness.size(); ++k) {
    const uint64_t sector = uint64_t{first} + k;
    if (sector >= placed_.layout.totalSectors) {
      // The plain image of the container ends here.
      soundness[k] = SectorSoundness::BeyondEnd;
      all = false;
      continue;
    }
    const auto number = static_cast<uint32_t>(sector);
    soundness[k] = placed_.soundness.at(number);
    all = all && delivered(soundness[k]);
    // A sector without data holds the filler the placement gave it.
    std::ranges::copy(placedSector(number), dest.begin() + static_cast<std::ptrdiff_t>(k * bytes));
  }
  return all;
}

// Stops at the first sector it cannot deliver, with the earlier ones already in dest.
bool ContainerImage::readImagedSectors(uint16_t first, uint16_t count, std::span<uint8_t> dest) {
  const size_t bytes = placed_.layout.sectorBytes;
  for (uint32_t k = 0; k < count; ++k) {
    // A run of 2 from 65535 reads sector 65535, then sector 0.
    const uint16_t sector = wrap16(first + k);
    if (!readable(sector) || dest.size() < (k + 1) * bytes) return false;
    std::ranges::copy(placedSector(sector), dest.begin() + static_cast<std::ptrdiff_t>(k * bytes));
  }
  return true;
}

}  // namespace flopex
