/*
 * Loads a container file into a plain image held by the reader and answers sector requests from
 * that copy. readGeometry parses and places the sectors, fills the caller's layout and sets
 * placed_; the later calls work from placed_ or that layout and ignore the context and file handle
 * they are given. A reader therefore holds one image at a time, from a successful readGeometry
 * until release or the next readGeometry.
 */
#include "formats/container_image_reader.h"

#include <algorithm>

#include "core/dos_arithmetic.h"
#include "core/image_file.h"
#include "formats/container_limits.h"

namespace flopex {

std::optional<std::vector<uint8_t>> ContainerImageReader::readContainer(ReaderContext& context,
                                                                        const std::string& name) {
  // The file object is local to this call; what outlives it is the returned copy of the bytes.
  ImageFile file(context.files, name);
  if (!file.ok()) return std::nullopt;
  const int32_t size = file.size();
  if (size < 0) return std::nullopt;
  // Reads a file above the cap only up to the cap, and leaves it to parse to judge what it gets.
  std::vector<uint8_t> bytes(std::min<size_t>(static_cast<size_t>(size), kMostContainerBytes));
  if (!file.readAt(0, bytes)) return std::nullopt;
  return bytes;
}

bool ContainerImageReader::readGeometry(ReaderContext& context, const std::string& name,
                                        ImageLayout& layout) {
  // Drops the previous image before anything can fail, so that a failed load cannot go on serving
  // another file's sectors.
  placed_ = {};
  const auto bytes = readContainer(context, name);
  if (!bytes) return false;
  const auto disk = parse(*bytes);
  if (!disk) return false;
  const auto bootLayout = bootSectorLayout(*disk);
  PlacedImage placed = placeSectors(*disk, bootLayout);
  // A reference into the local placed, valid for these steps only until placed is moved from
  // below.
  const PlainLayout& plain = placed.layout;
  // Even the smallest sector holds the parameter block.
  if (plain.totalSectors == 0 || plain.sectorBytes < kParameterBlockOffset + kParameterBlockBytes) {
    return false;
  }
  DiskGeometry& geometry = layout.geometry;
  // Sector 0 of the plain image serves as boot sector; the check above has made sure it exists and
  // reaches past the parameter block.
  geometry.setFromBootSector(ByteView(std::span<const uint8_t>(placed.bytes).first(plain.sectorBytes)));
  if (!bootLayout) {
    // No FAT: the container's IDs say what the diskette is.
    geometry.bytesPerSector = wrap16(plain.sectorBytes);
    geometry.sectorsPerTrack = wrap16(plain.sectorsPerTrack);
    geometry.headCount = wrap16(plain.heads);
    geometry.totalSectors = wrap16(plain.totalSectors);
    geometry.computeFirstDataSector();
  }
  layout.bootSectorOffset = 0;
  layout.wideTrackSides = false;
  placed_ = std::move(placed);
  return true;
}

DiskType ContainerImageReader::diskType(ReaderContext&, const std::string&,
                                        const ImageLayout& layout) {
  return bootSectorDiskType(layout.geometry);
}

// There is no file to close here, so dropping the placed image is all there is to do and it cannot
// fail.
bool ContainerImageReader::release(ReaderContext&) {
  placed_ = {};
  return true;
}

// The range check comes first because soundness is looked up only for placed sectors. Sectors read
// with an error or left out by design count as readable.
bool ContainerImageReader::readable(uint32_t sector) const {
  if (sector >= placed_.layout.totalSectors) return false;
  const SectorSoundness soundness = placed_.soundness.at(sector);
  return soundness != SectorSoundness::NoData && soundness != SectorSoundness::BeyondEnd;
}

bool ContainerImageReader::readSectors(ReaderContext&, const ImageLayout&, Handle, uint16_t first,
                                       uint16_t count, std::span<uint8_t> dest) {
  const size_t bytes = placed_.layout.sectorBytes;
  for (uint32_t k = 0; k < count; ++k) {
    // Numbers wrap at 16 bits: first 65534 with count 3 reads 65534, 65535 and 0.
    const uint16_t sector = wrap16(first + k);
    // Room is checked sector by sector, so a false answer can leave the sectors before this one
    // already copied.
    if (!readable(sector) || dest.size() < (k + 1) * bytes) return false;
    const auto from = placed_.bytes.begin() + static_cast<std::ptrdiff_t>(sector * bytes);
    std::copy_n(from, bytes, dest.begin() + static_cast<std::ptrdiff_t>(k * bytes));
  }
  return true;
}

bool ContainerImageReader::sectorInTables(const ImageLayout&, uint32_t sector) const {
  return sector < placed_.layout.totalSectors;
}

uint32_t ContainerImageReader::storedSectorEnd(const ImageLayout&) const {
  return placed_.storedEnd;
}

uint32_t ContainerImageReader::formatSectorLimit(const ImageLayout&) const {
  return placed_.layout.totalSectors;
}

std::optional<StoredSectors> ContainerImageReader::layoutStoredSectors(ReaderContext&,
                                                                       const ImageLayout& layout,
                                                                       Handle) {
  if (placed_.layout.totalSectors == 0) return std::nullopt;
  return StoredSectors{placed_.layout.sectorBytes, placed_.layout.totalSectors,
                       formatSectorLimit(layout)};
}

// Unlike readSectors, a run may pass the end of the plain image: with 720 sectors, first 718 and
// count 4 give two stored sectors and two of filler.
bool ContainerImageReader::readLayoutSectorRange(ReaderContext&, const ImageLayout&, Handle,
                                                 uint32_t first, uint32_t count,
                                                 std::span<uint8_t> dest) {
  const size_t bytes = placed_.layout.sectorBytes;
  // The whole run must fit before anything is written.
  if (dest.size() < size_t{count} * bytes) return false;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t sector = first + k;
    const auto to = dest.begin() + static_cast<std::ptrdiff_t>(size_t{k} * bytes);
    if (sector >= placed_.layout.totalSectors) {
      std::fill_n(to, bytes, kContainerFiller);
      continue;
    }
    // Only a sector inside the image can fail the call; those past its end were filled above.
    if (!readable(sector)) return false;
    std::copy_n(placed_.bytes.begin() + static_cast<std::ptrdiff_t>(size_t{sector} * bytes), bytes, to);
  }
  return true;
}

}  // namespace flopex
