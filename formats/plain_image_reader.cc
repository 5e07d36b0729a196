#include "formats/plain_image_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/dos_arithmetic.h"
#include "formats/dos_fixed_layouts.h"

namespace flopex {

bool readBootSectorAt(ImageFile& file, int32_t offset, ImageLayout& layout) {
  std::array<uint8_t, kBootSectorBytes> bootSector{};
  if (!file.readAt(offset, bootSector)) return false;
  DiskGeometry geometry;
  geometry.setFromBootSector(ByteView(bootSector));
  // A 160K, 180K or 320K diskette may need DOS's fixed layout: the whole
  // image (at most 320K) tells.
  const int64_t imageBytes = int64_t{file.size()} - offset;
  if (hasFixedLayoutSize(imageBytes)) {
    std::vector<uint8_t> image(static_cast<size_t>(imageBytes));
    if (file.readAt(offset, image)) takeDosFixedLayout(geometry, ByteView(image));
  }
  layout.geometry = geometry;
  layout.bootSectorOffset = offset;
  return true;
}

bool PlainImage::loadTables(ImageTables& tables) {
  const DiskGeometry& g = layout_.geometry;
  // The FAT and the root lie at byte positions computed in 16 bits, as the
  // plain formats always placed them; hostile geometry may wrap them off
  // any sector's position.
  const auto fatPosition =
      addPosition(layout_.bootSectorOffset, wrap16(uint32_t{g.bytesPerSector} * g.reservedSectors));
  tables.fatBytes = wrap16(uint32_t{g.bytesPerSector} * g.sectorsPerFat);
  tables.fatCopy.assign(tables.fatBytes, 0);
  if (!file_.readAt(fatPosition, tables.fatCopy)) return false;

  const uint32_t rootSectors = g.rootSectors();
  const auto rootPosition = addPosition(
      layout_.bootSectorOffset,
      wrap16((uint32_t{g.fatCount} * g.sectorsPerFat + g.reservedSectors) * g.bytesPerSector));
  tables.rootBytes = wrap16(g.bytesPerSector * rootSectors);
  tables.rootCopy.assign(tables.rootBytes, 0);
  tables.clusterBytes = wrap16(g.sectorsPerCluster * g.bytesPerSector);
  tables.dataOffset = addPosition(rootPosition, tables.rootBytes);
  tables.clusterReadBytes = tables.clusterBytes;
  return file_.readAt(rootPosition, tables.rootCopy);
}

bool PlainImage::readCluster(const ClusterPlace& place, std::span<uint8_t> dest) {
  if (dest.size() < place.bytes) return false;
  const auto cluster = dest.first(place.bytes);
  // A cluster of whole sectors at a sector's position is a run of sectors;
  // one that hostile geometry puts elsewhere (its position or size wrapped)
  // is read at its byte position, as the plain formats always read it.
  const uint32_t sectorSize = layout_.geometry.bytesPerSector;
  const int64_t offset = int64_t{place.position} - layout_.bootSectorOffset;
  if (sectorSize != 0 && offset >= 0 && offset % sectorSize == 0 && place.sectors != 0 &&
      place.bytes == uint32_t{place.sectors} * sectorSize) {
    std::array<SectorSoundness, 255> soundness{};
    return readSectors(static_cast<uint32_t>(offset / sectorSize), cluster,
                       std::span(soundness).first(place.sectors));
  }
  return window_.read(file_, place.position, cluster);
}

std::optional<StoredSectors> PlainImage::storedSectors() {
  const DiskGeometry& g = layout_.geometry;
  const int32_t fileBytes = file_.size();
  if (g.bytesPerSector == 0 || fileBytes < 0) return std::nullopt;
  const int64_t dataBytes = std::max<int64_t>(0, int64_t{fileBytes} - layout_.bootSectorOffset);
  return StoredSectors{g.bytesPerSector, static_cast<uint32_t>(dataBytes / g.bytesPerSector)};
}

bool PlainImage::readSectors(uint32_t first, std::span<uint8_t> dest,
                             std::span<SectorSoundness> soundness) {
  const uint32_t bytes = layout_.geometry.bytesPerSector;
  const size_t count = soundness.size();
  std::fill(soundness.begin(), soundness.end(), SectorSoundness::NoData);
  if (count == 0) return true;
  if (bytes == 0 || dest.size() < uint64_t{count} * bytes) return false;
  const int64_t position = layout_.bootSectorOffset + int64_t{first} * bytes;
  if (position >= 0 && position <= INT32_MAX &&
      window_.read(file_, static_cast<int32_t>(position), dest.first(count * bytes))) {
    std::fill(soundness.begin(), soundness.end(), SectorSoundness::Stored);
    return true;
  }
  // The sectors that the end of the file cuts off lie beyond it; of the
  // others the failed read cannot say which it spoilt.
  const int32_t fileBytes = file_.size();
  for (size_t k = 0; k < count && fileBytes >= 0; ++k) {
    if (position + static_cast<int64_t>((k + 1) * bytes) > fileBytes) {
      soundness[k] = SectorSoundness::BeyondEnd;
    }
  }
  return false;
}

}  // namespace flopex
