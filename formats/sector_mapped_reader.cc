#include "formats/sector_mapped_reader.h"

#include <algorithm>
#include <array>

#include "core/dos_arithmetic.h"

namespace flopex {

size_t SectorMappedImage::bytesForSectors(const DiskGeometry& geometry, uint32_t count) {
  return static_cast<size_t>(count) * std::max<size_t>(512, geometry.bytesPerSector);
}

namespace {

// A block sized for both its declared length and what the reader delivers.
void takeBlock(std::vector<uint8_t>& block, size_t declared, size_t delivered) {
  block.assign(std::max(declared, delivered), 0);
}

}  // namespace

bool SectorMappedImage::loadTables(ImageTables& tables) {
  const DiskGeometry& g = layout_.geometry;
  if (!deliversSectorBytes(g.bytesPerSector)) return false;

  tables.fatBytes = wrap16(static_cast<uint32_t>(g.bytesPerSector) * g.sectorsPerFat);
  // Only the sectors that hold the 16-bit fatBytes are read: where the
  // product wraps, all sectorsPerFat sectors would take up to 4 GiB that no
  // FAT lookup ever reaches.
  const auto fatSectors = wrap16(
      g.bytesPerSector == 0 ? 0
                            : std::min<uint32_t>(g.sectorsPerFat, (tables.fatBytes + g.bytesPerSector - 1u) /
                                                                      g.bytesPerSector));
  takeBlock(tables.fatCopy, tables.fatBytes, bytesForSectors(g, fatSectors));
  if (!readRun(g.reservedSectors, fatSectors, tables.fatCopy)) return false;

  const uint8_t rootSectors = static_cast<uint8_t>(g.rootSectors());
  tables.rootBytes = wrap16(rootSectors * g.bytesPerSector);
  tables.clusterBytes = wrap16(g.sectorsPerCluster * g.bytesPerSector);
  takeBlock(tables.rootCopy, tables.rootBytes, bytesForSectors(g, rootSectors));
  tables.clusterReadBytes =
      std::max<size_t>(tables.clusterBytes, bytesForSectors(g, g.sectorsPerCluster));
  const auto rootStart = wrap16(g.fatCount * g.sectorsPerFat + g.reservedSectors);
  return readRun(rootStart, rootSectors, tables.rootCopy);
}

bool SectorMappedImage::readRun(uint16_t first, uint16_t count, std::span<uint8_t> dest) {
  // A run inside the tables is a run of the plain image's sectors. One
  // whose sector numbers wrap at 16 bits, or that reaches past the tables,
  // is read through the format's own mapping as it always was: that
  // refuses sectors it cannot place, and an HD-COPY map's entry just past
  // the last side still counts.
  const uint32_t end = uint32_t{first} + count;
  bool inTables = count != 0 && end <= 0x10000;
  for (uint32_t sector = first; inTables && sector < end; ++sector) {
    inTables = sectorInTables(sector);
  }
  const size_t runBytes = size_t{count} * sectorBytes();
  if (inTables && count <= kLongestRun && dest.size() >= runBytes) {
    std::array<SectorSoundness, kLongestRun> soundness{};
    return readSectors(first, dest.first(runBytes), std::span(soundness).first(count));
  }
  return readImagedSectors(first, count, dest);
}

bool SectorMappedImage::readCluster(const ClusterPlace& place, std::span<uint8_t> dest) {
  return readRun(place.firstSector, place.sectors, dest);
}

std::optional<StoredSectors> SectorMappedImage::storedSectors() {
  const DiskGeometry& g = layout_.geometry;
  if (g.bytesPerSector != kStoredSectorBytes || g.sectorsPerTrack == 0) return std::nullopt;
  return StoredSectors{kStoredSectorBytes, storedSectorEnd(), formatSectorLimit()};
}

bool SectorMappedImage::readSectors(uint32_t first, std::span<uint8_t> dest,
                                    std::span<SectorSoundness> soundness) {
  const size_t count = soundness.size();
  std::fill(soundness.begin(), soundness.end(), SectorSoundness::NoData);
  if (dest.size() < uint64_t{count} * kStoredSectorBytes) return false;
  size_t done = 0;
  while (done < count) {
    const auto at = dest.subspan(done * kStoredSectorBytes);
    if (!sectorInTables(first + done)) {
      std::fill_n(at.begin(), kStoredSectorBytes, kNotStoredFiller);
      soundness[done] = SectorSoundness::LeftOut;
      ++done;
      continue;
    }
    size_t run = 1;
    while (done + run < count && sectorInTables(first + done + run)) ++run;
    // Sector numbers are 16-bit, and so is a run.
    if (first + done + run > 0x10000 || run > 0xFFFF) return false;
    if (!readImagedSectors(wrap16(first + done), wrap16(run),
                           at.first(run * kStoredSectorBytes))) {
      return false;
    }
    for (size_t k = done; k < done + run; ++k) {
      soundness[k] = sectorLeftOut(wrap16(first + k)) ? SectorSoundness::LeftOut
                                                      : SectorSoundness::Stored;
    }
    done += run;
  }
  return true;
}

bool PlacedSectorImage::sectorInTables(uint32_t sector) const {
  return sector <= 0xFFFF && locate(wrap16(sector)).kind != SectorSource::Kind::Unmapped;
}

uint32_t PlacedSectorImage::formatSectorLimit() const {
  // The format's tables have a fixed size and cover the sectors from 0 on
  // without a gap.
  uint32_t end = 0;
  while (end <= 0xFFFF && sectorInTables(end)) ++end;
  return end;
}

uint32_t PlacedSectorImage::storedSectorEnd() const {
  // The tables cover the sectors from 0 on without a gap.
  uint32_t end = 0;
  for (uint32_t sector = 0; sector <= 0xFFFF; ++sector) {
    const SectorSource source = locate(wrap16(sector));
    if (source.kind == SectorSource::Kind::Unmapped) break;
    if (source.kind == SectorSource::Kind::Stored) end = sector + 1;
  }
  return end;
}

bool PlacedSectorImage::readImagedSectors(uint16_t first, uint16_t count,
                                          std::span<uint8_t> dest) {
  const size_t length = placedSectorBytes();
  for (uint32_t i = 0; i < count; ++i) {
    const auto sector = wrap16(first + i);
    const SectorSource source = locate(sector);
    if (source.kind == SectorSource::Kind::Unmapped) return false;
    if (length != 0 && i >= dest.size() / length) return false;
    const auto target = dest.subspan(i * length, length);
    if (source.kind == SectorSource::Kind::Filled) {
      std::fill(target.begin(), target.end(), source.fill);
    } else if (!file_.readAt(source.position, target)) {
      return false;
    }
  }
  return true;
}

}  // namespace flopex
