// The damage record of one image: places in the order met, each once per
// kind, with the sectors that a manifest takes per entry.

#include "core/damage_report.h"

#include <gtest/gtest.h>

namespace flopex {
namespace {

EntryPath pathOf(std::initializer_list<const char*> dosNames) {
  EntryPath path;
  for (const char* name : dosNames) path.push_back(EntryName{TargetName(name), {}, {}});
  return path;
}

TEST(DamageReportTest, PlacesKeepTheOrderTheyWereFirstMetAndTheirSectorsOnce) {
  DamageReport report;
  EXPECT_TRUE(report.empty());
  const EntryPath sub = pathOf({"SUB     .   "});
  const EntryPath file = pathOf({"SUB     .   ", "FILE    .TXT"});
  report.unsoundSector(DamagedArea::Fat, 3);
  report.unsoundSector(sub, true, 40);
  report.unsoundSector(file, false, 90);
  report.brokenChain(file, false);
  report.unsoundSector(file, false, 91);
  report.unsoundSector(file, false, 90);  // met again: no new damage
  report.unsoundSector(sub, true, 41);    // the directory's next cluster
  report.unsoundSector(DamagedArea::Fat, 4);

  const std::vector<DamagedPlace>& places = report.places();
  ASSERT_EQ(places.size(), 4u);
  EXPECT_EQ(places[0].area, DamagedArea::Fat);
  EXPECT_EQ(places[0].sectors, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(places[1].area, DamagedArea::Entry);
  EXPECT_TRUE(places[1].directory);
  EXPECT_EQ(places[1].sectors, (std::vector<uint32_t>{40, 41}));
  EXPECT_EQ(places[2].kind, DamageKind::UnsoundSectors);
  EXPECT_EQ(places[2].sectors, (std::vector<uint32_t>{90, 91}));
  EXPECT_EQ(places[3].kind, DamageKind::BrokenChain);
  EXPECT_FALSE(places[3].directory);
  EXPECT_EQ(places[3].path.size(), 2u);
  EXPECT_TRUE(places[3].sectors.empty());

  EXPECT_EQ(report.sectorsOf(file), (std::vector<uint32_t>{90, 91}));
  EXPECT_TRUE(report.sectorsOf(pathOf({"OTHER   .TXT"})).empty());
  EXPECT_EQ(report.unsoundSectorCount(), 6u);
}

TEST(DamageReportTest, TheSameNameInAnotherDirectoryIsAnotherPlace) {
  DamageReport report;
  report.unsoundSector(pathOf({"A       .   ", "X       .TXT"}), false, 100);
  report.unsoundSector(pathOf({"B       .   ", "X       .TXT"}), false, 100);
  report.unsoundSector(DamagedArea::RootDirectory, 10);
  report.unsoundSector(DamagedArea::BootSector, 0);
  EXPECT_EQ(report.places().size(), 4u);
  // A sector that two places claim (a cross-link) is one damaged sector.
  EXPECT_EQ(report.unsoundSectorCount(), 3u);
}

}  // namespace
}  // namespace flopex
