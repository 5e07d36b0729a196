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

std::optional<StoredSectors> SectorMappedReader::storedSectors(ReaderContext& context, Handle) {
  const DiskGeometry& g = context.geometry();
  if (!ready() || g.bytesPerSector != kConvertedSectorBytes || g.sectorsPerTrack == 0) {
    return std::nullopt;
  }
  return StoredSectors{kConvertedSectorBytes, storedSectorEnd(g)};
}

bool SectorMappedReader::readSectorRange(ReaderContext& context, Handle file, uint32_t first,
                                         uint32_t count, std::span<uint8_t> dest) {
  const DiskGeometry& g = context.geometry();
  if (dest.size() < uint64_t{count} * kConvertedSectorBytes) return false;
  uint32_t done = 0;
  while (done < count) {
    const auto at = dest.subspan(size_t{done} * kConvertedSectorBytes);
    if (!sectorInTables(g, first + done)) {
      std::fill_n(at.begin(), kConvertedSectorBytes, kNotStoredFiller);
      ++done;
      continue;
    }
    uint32_t run = 1;
    while (done + run < count && sectorInTables(g, first + done + run)) ++run;
    // Sector numbers are 16-bit, and so is a run.
    if (first + done + run > 0x10000 || run > 0xFFFF) return false;
    if (!readSectors(context, file, static_cast<uint16_t>(first + done), static_cast<uint16_t>(run),
                     at.first(size_t{run} * kConvertedSectorBytes))) {
      return false;
    }
    done += run;
  }
  return true;
}

bool PlacedSectorReader::sectorInTables(const DiskGeometry& geometry, uint32_t sector) const {
  return sector <= 0xFFFF &&
         locate(geometry, static_cast<uint16_t>(sector)).kind != SectorSource::Kind::Unmapped;
}

uint32_t PlacedSectorReader::storedSectorEnd(const DiskGeometry& geometry) const {
  // The tables cover the sectors from 0 on without a gap.
  uint32_t end = 0;
  for (uint32_t sector = 0; sector <= 0xFFFF; ++sector) {
    const SectorSource source = locate(geometry, static_cast<uint16_t>(sector));
    if (source.kind == SectorSource::Kind::Unmapped) break;
    if (source.kind == SectorSource::Kind::Stored) end = sector + 1;
  }
  return end;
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
