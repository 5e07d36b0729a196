/*
 * Turns the byte counts of the system areas into sector runs, reads each run through the caller's
 * reader and reports the sectors whose soundness is bad. The bytes read are discarded; only the
 * soundness counts. Areas are taken in disk order: boot sector, FAT, root directory.
 */
#include "core/system_area_damage.h"

#include <algorithm>
#include <vector>

namespace flopex {

namespace {

// Sectors read at once: as many as the expansion's output buffer holds.
constexpr uint32_t kRunBytes = 61440;

// Stricter than delivered(): a sector read with an error has bytes, yet counts as unsound here.
bool unsound(SectorSoundness soundness) {
  return soundness != SectorSoundness::Stored && soundness != SectorSoundness::LeftOut;
}

void noteArea(DamagedArea area, SectorRun run, uint32_t sectorBytes, const SoundSectorReader& read,
              DamageReport& report) {
  // With 512-byte sectors this gives 120 per read; the minimum of 1 keeps the loop advancing when
  // a sector exceeds kRunBytes. The division relies on the caller having refused a sectorBytes of
  // 0.
  const uint32_t perRead = std::max<uint32_t>(1, kRunBytes / sectorBytes);
  std::vector<uint8_t> bytes(size_t{perRead} * sectorBytes);
  std::vector<SectorSoundness> soundness(perRead);
  for (uint32_t done = 0; done < run.count;) {
    const uint32_t count = std::min(perRead, run.count - done);
    const auto sounds = std::span(soundness).first(count);
    read(run.first + done, std::span(bytes).first(size_t{count} * sectorBytes), sounds);
    for (uint32_t k = 0; k < count; ++k) {
      if (unsound(sounds[k])) report.unsoundSector(area, run.first + done + k);
    }
    done += count;
  }
}

}  // namespace

SystemAreaSectors systemAreaSectors(const DiskGeometry& g, SystemAreaBytes bytes) {
  const uint32_t fatStart = g.reservedSectors;
  // Skips all FAT copies, though only the first is checked: 1 reserved sector and 2 copies of 9
  // put the root at sector 19.
  const uint32_t rootStart = fatStart + uint32_t{g.fatCount} * g.sectorsPerFat;
  const auto sectorsOf = [&g](uint32_t count) {
    // Rounds up so a partly used last sector is included: 4609 bytes at 512 per sector give 10.
    return g.bytesPerSector == 0 ? 0 : (count + g.bytesPerSector - 1) / g.bytesPerSector;
  };
  return SystemAreaSectors{
      .bootSector = {0, 1},
      .fat = {fatStart, sectorsOf(bytes.fat)},
      .rootDirectory = {rootStart, sectorsOf(bytes.root)},
  };
}

void noteSystemAreaDamage(const DiskGeometry& geometry, SystemAreaBytes bytes, uint32_t sectorBytes,
                          const SoundSectorReader& read, DamageReport& report) {
  if (sectorBytes == 0 || sectorBytes != geometry.bytesPerSector) return;
  const SystemAreaSectors areas = systemAreaSectors(geometry, bytes);
  noteArea(DamagedArea::BootSector, areas.bootSector, sectorBytes, read, report);
  noteArea(DamagedArea::Fat, areas.fat, sectorBytes, read, report);
  noteArea(DamagedArea::RootDirectory, areas.rootDirectory, sectorBytes, read, report);
}

}  // namespace flopex
