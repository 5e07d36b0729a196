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

std::optional<StoredSectors> SectorMappedReader::layoutStoredSectors(ReaderContext&,
                                                                     const ImageLayout& layout,
                                                                     Handle) {
  const DiskGeometry& g = layout.geometry;
  if (g.bytesPerSector != kStoredSectorBytes || g.sectorsPerTrack == 0) return std::nullopt;
  return StoredSectors{kStoredSectorBytes, storedSectorEnd(layout), formatSectorLimit(layout)};
}

bool SectorMappedReader::readLayoutSectorRange(ReaderContext& context, const ImageLayout& layout,
                                               Handle file, uint32_t first, uint32_t count,
                                               std::span<uint8_t> dest) {
  if (dest.size() < uint64_t{count} * kStoredSectorBytes) return false;
  uint32_t done = 0;
  while (done < count) {
    const auto at = dest.subspan(size_t{done} * kStoredSectorBytes);
    if (!sectorInTables(layout, first + done)) {
      std::fill_n(at.begin(), kStoredSectorBytes, kNotStoredFiller);
      ++done;
      continue;
    }
    uint32_t run = 1;
    while (done + run < count && sectorInTables(layout, first + done + run)) ++run;
    // Sector numbers are 16-bit, and so is a run.
    if (first + done + run > 0x10000 || run > 0xFFFF) return false;
    if (!readSectors(context, layout, file, wrap16(first + done), wrap16(run),
                     at.first(size_t{run} * kStoredSectorBytes))) {
      return false;
    }
    done += run;
  }
  return true;
}

bool PlacedSectorReader::sectorInTables(const ImageLayout& layout, uint32_t sector) const {
  return sector <= 0xFFFF && locate(layout, wrap16(sector)).kind != SectorSource::Kind::Unmapped;
}

uint32_t PlacedSectorReader::formatSectorLimit(const ImageLayout& layout) const {
  // The format's tables have a fixed size and cover the sectors from 0 on
  // without a gap.
  uint32_t end = 0;
  while (end <= 0xFFFF && sectorInTables(layout, end)) ++end;
  return end;
}

uint32_t PlacedSectorReader::storedSectorEnd(const ImageLayout& layout) const {
  // The tables cover the sectors from 0 on without a gap.
  uint32_t end = 0;
  for (uint32_t sector = 0; sector <= 0xFFFF; ++sector) {
    const SectorSource source = locate(layout, wrap16(sector));
    if (source.kind == SectorSource::Kind::Unmapped) break;
    if (source.kind == SectorSource::Kind::Stored) end = sector + 1;
  }
  return end;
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
