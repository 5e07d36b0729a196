#include "formats/sector_mapped_reader.h"

#include <algorithm>

#include "core/dos_arithmetic.h"
#include "core/image_file.h"

namespace flopex {

size_t SectorMappedReader::bytesForSectors(const DiskGeometry& geometry, uint32_t count) {
  return static_cast<size_t>(count) * std::max<size_t>(512, geometry.bytesPerSector);
}

namespace {

// A block sized for both its declared length and what the reader delivers.
void takeBlock(std::vector<uint8_t>& block, size_t declared, size_t delivered) {
  block.assign(std::max(declared, delivered), 0);
}

}  // namespace

bool SectorMappedReader::loadLayoutTables(ReaderContext& context, const std::string& name,
                                          const ImageLayout& layout, ImageTables& tables) {
  const DiskGeometry& g = layout.geometry;
  // These copiers only ever stored 512-byte sectors: a boot sector that
  // claims another size does not describe what the file holds.
  if (g.bytesPerSector != kStoredSectorBytes) return false;
  ImageFile file(context.files, name);
  if (!file.ok()) return false;

  tables.fatBytes = wrap16(static_cast<uint32_t>(g.bytesPerSector) * g.sectorsPerFat);
  // Only the sectors that hold the 16-bit fatBytes are read: where the
  // product wraps, all sectorsPerFat sectors would take up to 4 GiB that no
  // FAT lookup ever reaches.
  const auto fatSectors = wrap16(
      g.bytesPerSector == 0 ? 0
                            : std::min<uint32_t>(g.sectorsPerFat, (tables.fatBytes + g.bytesPerSector - 1u) /
                                                                      g.bytesPerSector));
  takeBlock(tables.fatCopy, tables.fatBytes, bytesForSectors(g, fatSectors));
  if (!readSectors(context, layout, file.handle(), g.reservedSectors, fatSectors, tables.fatCopy)) {
    return false;
  }

  const uint8_t rootSectors = static_cast<uint8_t>(g.rootSectors());
  tables.rootBytes = wrap16(rootSectors * g.bytesPerSector);
  tables.clusterBytes = wrap16(g.sectorsPerCluster * g.bytesPerSector);
  takeBlock(tables.rootCopy, tables.rootBytes, bytesForSectors(g, rootSectors));
  takeBlock(tables.clusterBuffer, tables.clusterBytes, bytesForSectors(g, g.sectorsPerCluster));
  const auto rootStart = wrap16(g.fatCount * g.sectorsPerFat + g.reservedSectors);
  return readSectors(context, layout, file.handle(), rootStart, rootSectors, tables.rootCopy);
}

bool SectorMappedReader::readLayoutCluster(ReaderContext& context, const ImageLayout& layout,
                                           Handle file, int32_t, uint16_t firstSector,
                                           ImageTables& tables) {
  return readSectors(context, layout, file, firstSector, layout.geometry.sectorsPerCluster,
                     tables.clusterBuffer);
}

bool PlacedSectorReader::readSectors(ReaderContext& context, const ImageLayout& layout,
                                     Handle file, uint16_t first, uint16_t count,
                                     std::span<uint8_t> dest) {
  const size_t length = sectorBytes(layout.geometry);
  for (uint32_t i = 0; i < count; ++i) {
    const auto sector = wrap16(first + i);
    const SectorSource source = locate(layout, sector);
    if (source.kind == SectorSource::Kind::Unmapped) return false;
    if (length != 0 && i >= dest.size() / length) return false;
    const auto target = dest.subspan(i * length, length);
    if (source.kind == SectorSource::Kind::Filled) {
      std::fill(target.begin(), target.end(), source.fill);
    } else if (!ImageFile::readExactAt(context.files, file, source.position, target)) {
      return false;
    }
  }
  return true;
}

}  // namespace flopex
