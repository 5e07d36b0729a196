#include "formats/sector_mapped_reader.h"

#include <algorithm>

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

bool SectorMappedReader::loadTables(ReaderContext& context, const std::string& name,
                                    ImageTables& tables) {
  DiskGeometry& g = context.geometry();
  // These copiers only ever stored 512-byte sectors: a boot sector that
  // claims another size does not describe what the file holds.
  if (!ready() || g.bytesPerSector != kStoredSectorBytes) return false;
  ImageFile file(context.dos, name);
  if (!file.ok()) return false;

  tables.fatBytes = static_cast<uint16_t>(static_cast<uint32_t>(g.bytesPerSector) * g.sectorsPerFat);
  // Only the sectors that hold the 16-bit fatBytes are read: where the
  // product wraps, all sectorsPerFat sectors would take up to 4 GiB that no
  // FAT lookup ever reaches.
  const auto fatSectors = static_cast<uint16_t>(
      g.bytesPerSector == 0 ? 0
                            : std::min<uint32_t>(g.sectorsPerFat, (tables.fatBytes + g.bytesPerSector - 1u) /
                                                                      g.bytesPerSector));
  takeBlock(tables.fatCopy, tables.fatBytes, bytesForSectors(g, fatSectors));
  if (!readSectors(context, file.handle(), g.reservedSectors, fatSectors, tables.fatCopy)) {
    return false;
  }

  const uint8_t rootSectors = static_cast<uint8_t>(g.rootSectors());
  tables.rootBytes = static_cast<uint16_t>(rootSectors * g.bytesPerSector);
  g.clusterBytes = static_cast<uint16_t>(g.sectorsPerCluster * g.bytesPerSector);
  takeBlock(tables.rootCopy, tables.rootBytes, bytesForSectors(g, rootSectors));
  takeBlock(tables.clusterBuffer, g.clusterBytes, bytesForSectors(g, g.sectorsPerCluster));
  const auto rootStart = static_cast<uint16_t>(g.fatCount * g.sectorsPerFat + g.reservedSectors);
  return readSectors(context, file.handle(), rootStart, rootSectors, tables.rootCopy);
}

bool SectorMappedReader::readCluster(ReaderContext& context, Handle file, int32_t,
                                     uint16_t firstSector, ImageTables& tables) {
  if (!ready()) return false;
  return readSectors(context, file, firstSector, context.geometry().sectorsPerCluster,
                     tables.clusterBuffer);
}

bool PlacedSectorReader::readSectors(ReaderContext& context, Handle file, uint16_t first,
                                     uint16_t count, std::span<uint8_t> dest) {
  const size_t length = sectorBytes(context.geometry());
  for (uint32_t i = 0; i < count; ++i) {
    const auto sector = static_cast<uint16_t>(first + i);
    const SectorSource source = locate(context.geometry(), sector);
    if (source.kind == SectorSource::Kind::Unmapped) return false;
    if (length != 0 && i >= dest.size() / length) return false;
    const auto target = dest.subspan(i * length, length);
    if (source.kind == SectorSource::Kind::Filled) {
      std::fill(target.begin(), target.end(), source.fill);
    } else if (!ImageFile::readExactAt(context.dos, file, source.position, target)) {
      return false;
    }
  }
  return true;
}

}  // namespace flopex
