// The system areas checked sector by sector through a reader that answers
// each sector's soundness from a table.

#include "core/system_area_damage.h"

#include <gtest/gtest.h>

#include <map>

namespace flopex {
namespace {

// A reader of a diskette whose sectors are all stored, but for those the
// table names; it records the runs it was asked for.
struct TableReader {
  std::map<uint32_t, SectorSoundness> unsound;
  std::vector<SectorRun> asked;

  SoundSectorReader reader() {
    return [this](uint32_t first, std::span<uint8_t> dest, std::span<SectorSoundness> soundness) {
      asked.push_back({first, static_cast<uint32_t>(soundness.size())});
      EXPECT_GE(dest.size(), soundness.size() * 512);
      bool all = true;
      for (uint32_t k = 0; k < soundness.size(); ++k) {
        const auto found = unsound.find(first + k);
        soundness[k] = found == unsound.end() ? SectorSoundness::Stored : found->second;
        all = all && delivered(soundness[k]);
      }
      return all;
    };
  }
};

DiskGeometry diskette144() {
  DiskGeometry g;
  g.bytesPerSector = 512;
  g.sectorsPerCluster = 1;
  g.reservedSectors = 1;
  g.fatCount = 2;
  g.rootEntries = 224;
  g.sectorsPerFat = 9;
  g.totalSectors = 2880;
  return g;
}

TEST(SystemAreaDamageTest, TheBootSectorTheFirstFatAndTheRootAreCheckedAndNamedInThatOrder) {
  // 1.44M: boot sector 0, FATs 1-9 and 10-18, root 19-32.
  const SystemAreaBytes bytes{9 * 512, 14 * 512};
  const SystemAreaSectors areas = systemAreaSectors(diskette144(), bytes);
  EXPECT_EQ(areas.fat.first, 1u);
  EXPECT_EQ(areas.fat.count, 9u);
  EXPECT_EQ(areas.rootDirectory.first, 19u);
  EXPECT_EQ(areas.rootDirectory.count, 14u);

  TableReader table;
  table.unsound = {{32, SectorSoundness::BeyondEnd},    {5, SectorSoundness::ReadWithError},
                   {0, SectorSoundness::ReadWithError}, {12, SectorSoundness::NoData},
                   {25, SectorSoundness::LeftOut},      {9, SectorSoundness::NoData}};
  DamageReport report;
  noteSystemAreaDamage(diskette144(), bytes, 512, table.reader(), report);
  const auto& places = report.places();
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].area, DamagedArea::BootSector);
  EXPECT_EQ(places[0].sectors, std::vector<uint32_t>{0});
  // The second copy (sector 12) is not what the expansion reads.
  EXPECT_EQ(places[1].area, DamagedArea::Fat);
  EXPECT_EQ(places[1].sectors, (std::vector<uint32_t>{5, 9}));
  // A sector left out by design is no damage.
  EXPECT_EQ(places[2].area, DamagedArea::RootDirectory);
  EXPECT_EQ(places[2].sectors, std::vector<uint32_t>{32});
}

TEST(SystemAreaDamageTest, ASoundDisketteNamesNothingAndLargeAreasAreReadInRuns) {
  DiskGeometry g = diskette144();
  const SystemAreaBytes bytes{9 * 512, 4096 * 512};  // a root of 4096 sectors
  TableReader table;
  DamageReport report;
  noteSystemAreaDamage(g, bytes, 512, table.reader(), report);
  EXPECT_TRUE(report.empty());
  // No run is larger than the output buffer's 120 sectors, and together
  // they cover the areas exactly.
  uint32_t rootSectors = 0;
  for (const SectorRun& run : table.asked) {
    EXPECT_LE(run.count, 120u);
    if (run.first >= 19) rootSectors += run.count;
  }
  EXPECT_EQ(rootSectors, 4096u);
  table.unsound = {{19 + 4095, SectorSoundness::ReadWithError}};
  noteSystemAreaDamage(g, bytes, 512, table.reader(), report);
  ASSERT_EQ(report.places().size(), 1u);
  EXPECT_EQ(report.places()[0].sectors, std::vector<uint32_t>{19 + 4095});
}

// Only what the expansion read is checked: a root whose size wrapped to
// nothing, or sectors the image does not deliver at the boot sector's size,
// name nothing.
TEST(SystemAreaDamageTest, WhatTheTablesDidNotReadIsNotChecked) {
  TableReader table;
  table.unsound = {{19, SectorSoundness::BeyondEnd}, {1, SectorSoundness::NoData}};
  DamageReport report;
  noteSystemAreaDamage(diskette144(), SystemAreaBytes{9 * 512, 0}, 512, table.reader(), report);
  ASSERT_EQ(report.places().size(), 1u);
  EXPECT_EQ(report.places()[0].area, DamagedArea::Fat);
  DamageReport other;
  noteSystemAreaDamage(diskette144(), SystemAreaBytes{9 * 512, 14 * 512}, 1024, table.reader(),
                       other);
  EXPECT_TRUE(other.empty());
}

}  // namespace
}  // namespace flopex
