// Every format read through the in-memory disk with each read capped at a
// few bytes: no reader may take a short answer of the host for the whole,
// so each image still gives the diskette's sectors, its tables and its
// clusters exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/fat_chain.h"
#include "core/image_recognition.h"
#include "core/run_state.h"
#include "formats/format_table.h"
#include "dos/console.h"
#include "tests/fakes/memory_host.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/container_writers.h"
#include "tests/support/reordered_writers.h"

namespace flopex {
namespace {

using testing::Bytes;

constexpr const char* kImage = "C:\\DISK.IMG";

struct Container {
  const char* format;
  FormatCode code;
  Bytes (*write)(const Bytes& raw);
};

Bytes plain(const Bytes& raw) { return raw; }
Bytes hdCopy(const Bytes& raw) { return testing::writeHdCopy(raw, testing::HdCopyVersion::V17x, 18); }
Bytes hdCopyAlpha(const Bytes& raw) {
  return testing::writeHdCopy(raw, testing::HdCopyVersion::V17Alpha, 18);
}
Bytes copyqm(const Bytes& raw) { return testing::writeCopyqm(raw); }
Bytes dup(const Bytes& raw) {
  testing::DupOptions options;
  options.leaveOutFilledCylinders = true;
  return testing::writeDupImage(raw, options);
}
Bytes diskdupe(const Bytes& raw) { return testing::writeDiskdupeImage(raw); }
Bytes qcopy(const Bytes& raw) { return testing::writeQcopyImage(raw); }
testing::TrackSplit tracksOf1440K() {
  testing::TrackSplit split;
  split.sectorsPerTrack = 18;
  return split;
}
Bytes teleDisk(const Bytes& raw) {
  testing::TeleDiskRecipe recipe;
  recipe.compression = testing::TeleDiskCompression::Lzhuf;
  recipe.tracks = testing::splitIntoTracks(raw, tracksOf1440K());
  return testing::writeTeleDisk(recipe);
}
Bytes imageDisk(const Bytes& raw) {
  return testing::writeImageDisk({"capped", testing::splitIntoTracks(raw, tracksOf1440K())});
}
// A plain image behind a header of junk that the boot-sector search reads past.
Bytes searched(const Bytes& raw) {
  Bytes file(700 + raw.size(), 0x11);
  std::copy(raw.begin(), raw.end(), file.begin() + 700);
  return file;
}

const Container kContainers[] = {
    {"Disk Image", 7, plain},       {"HD-COPY 1.7x", 3, hdCopy}, {"HD-COPY 1.7alpha", 6, hdCopyAlpha},
    {"COPYQM", 5, copyqm},          {"DUP", 1, dup},             {"DISKDUPE", 2, diskdupe},
    {"QCOPY", 4, qcopy},            {"AutoSearch", 14, searched}, {"TeleDisk", 16, teleDisk},
    {"ImageDisk", 17, imageDisk},
};

TEST(CappedReads, EveryFormatReadsTheDisketteThroughReadsOfAFewBytes) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 77);
  const size_t sectors = raw.size() / 512;
  for (const Container& c : kContainers) {
    for (const size_t cap : {size_t{1}, size_t{3}, size_t{7}}) {
      SCOPED_TRACE(std::string(c.format) + ", reads of at most " + std::to_string(cap) + " bytes");
      MemoryHost disk;
      disk.addFile(kImage, c.write(raw));
      disk.capReadsAt(cap);
      Console console(disk);
      RunState run(disk, console, formatTable());
      std::string name = kImage;
      const auto image = recogniseImage(run, name);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->code(), c.code);
      EXPECT_EQ(image->diskType(), DiskType::Disk1440K);

      Bytes all(sectors * 512);
      std::vector<SectorSoundness> soundness(sectors);
      ASSERT_TRUE(image->readSectors(0, all, soundness));
      EXPECT_EQ(all, raw);

      const ImageTables* tables = image->tables();
      ASSERT_NE(tables, nullptr);
      const DiskGeometry& g = image->layout().geometry;
      const auto rootAt = raw.begin() + (g.reservedSectors + g.fatCount * g.sectorsPerFat) * 512;
      EXPECT_TRUE(std::equal(tables->rootCopy.begin(), tables->rootCopy.begin() + tables->rootBytes, rootAt));
      const FatChain chain(g, *tables);
      Bytes cluster(tables->clusterReadBytes);
      for (const uint16_t number : {2, 3, 700, 2000}) {
        ASSERT_TRUE(image->readCluster(chain.place(number), cluster)) << "cluster " << number;
        const auto at = raw.begin() + (g.firstDataSector + (number - 2) * g.sectorsPerCluster) * 512;
        EXPECT_TRUE(std::equal(cluster.begin(), cluster.begin() + tables->clusterBytes, at))
            << "cluster " << number;
      }
    }
  }
}

// Is every byte of `count` sectors from `first` on F6h, the copiers' filler?
bool allFiller(const Bytes& raw, size_t first, size_t count) {
  return std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(first * 512),
                     raw.begin() + static_cast<std::ptrdiff_t>((first + count) * 512),
                     [](uint8_t b) { return b == 0xF6; });
}

std::unique_ptr<DiskImage> recognised(RunState& run) {
  std::string name = kImage;
  return recogniseImage(run, name);
}

TEST(SectorSoundness, TracksACopierLeftOutAreLeftOutAndTheRestIsStored) {
  Bytes raw = testing::syntheticDisk(testing::kShape1440K, 78);
  // The disk has sides of filler; cylinder 7 is made filler on both.
  std::fill_n(raw.begin() + 7 * 36 * 512, 36 * 512, uint8_t{0xF6});
  const size_t sectors = raw.size() / 512;
  struct Case {
    const char* format;
    Bytes file;
    size_t unitSectors;  // what the copier leaves out whole: a side or a cylinder
  };
  testing::DiskdupeOptions diskdupe;
  diskdupe.leaveOutFilledTracks = true;
  testing::DupOptions dup;
  dup.leaveOutFilledCylinders = true;
  const Case cases[] = {
      {"HD-COPY", testing::writeHdCopy(raw, testing::HdCopyVersion::V17x, 18), 18},
      {"DISKDUPE", testing::writeDiskdupeImage(raw, diskdupe), 18},
      {"DUP", testing::writeDupImage(raw, dup), 36},
      {"QCOPY", testing::writeQcopyImage(raw, {.leaveOutFilledCylinders = true}), 36},
      {"plain", raw, sectors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    MemoryHost disk;
    disk.addFile(kImage, c.file);
    Console console(disk);
    RunState run(disk, console, formatTable());
    const auto image = recognised(run);
    ASSERT_NE(image, nullptr);
    Bytes all(sectors * 512);
    std::vector<SectorSoundness> soundness(sectors);
    ASSERT_TRUE(image->readSectors(0, all, soundness));
    EXPECT_EQ(all, raw);
    size_t leftOut = 0;
    for (size_t unit = 0; unit < sectors; unit += c.unitSectors) {
      // The plain image stores every sector, filler or not.
      const bool expected = c.unitSectors != sectors && allFiller(raw, unit, c.unitSectors);
      for (size_t k = unit; k < unit + c.unitSectors; ++k) {
        EXPECT_EQ(soundness[k], expected ? SectorSoundness::LeftOut : SectorSoundness::Stored)
            << "sector " << k;
        leftOut += expected ? 1 : 0;
      }
    }
    if (c.unitSectors != sectors) {
      EXPECT_GT(leftOut, 0u) << "the disk has sides of filler";
    }
  }
}

TEST(SectorSoundness, SectorsBeyondAPlainImagesEndAndBeyondAContainersTables) {
  const Bytes raw = testing::syntheticDisk(testing::kShape720K, 79);
  {
    // A plain image cut 1.5 sectors into sector 100.
    MemoryHost disk;
    disk.addFile(kImage, Bytes(raw.begin(), raw.begin() + 100 * 512 + 256));
    Console console(disk);
    RunState run(disk, console, formatTable());
    const auto image = recognised(run);
    ASSERT_NE(image, nullptr);
    Bytes bytes(4 * 512);
    std::vector<SectorSoundness> soundness(4);
    EXPECT_FALSE(image->readSectors(98, bytes, soundness));
    // The failed run cannot vouch for the sectors before the end.
    EXPECT_EQ(soundness, (std::vector<SectorSoundness>{SectorSoundness::NoData, SectorSoundness::NoData,
                                                       SectorSoundness::BeyondEnd,
                                                       SectorSoundness::BeyondEnd}));
    // Read alone, each gives its own answer.
    EXPECT_TRUE(image->readSectors(99, std::span(bytes).first(512), std::span(soundness).first(1)));
    EXPECT_EQ(soundness[0], SectorSoundness::Stored);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, raw.begin() + 99 * 512));
    EXPECT_FALSE(image->readSectors(100, std::span(bytes).first(512), std::span(soundness).first(1)));
    EXPECT_EQ(soundness[0], SectorSoundness::BeyondEnd);
  }
  {
    // An HD-COPY image of the first 10 cylinders only: the rest of the
    // diskette was left out, and /R gives it as filler.
    const Bytes part(raw.begin(), raw.begin() + 10 * 2 * 9 * 512);
    MemoryHost disk;
    disk.addFile(kImage, testing::writeHdCopy(part, testing::HdCopyVersion::V17x, 9));
    Console console(disk);
    RunState run(disk, console, formatTable());
    const auto image = recognised(run);
    ASSERT_NE(image, nullptr);
    Bytes bytes(2 * 512);
    std::vector<SectorSoundness> soundness(2);
    EXPECT_TRUE(image->readSectors(10 * 18 * 2, bytes, soundness));
    EXPECT_EQ(soundness, (std::vector<SectorSoundness>{SectorSoundness::LeftOut,
                                                       SectorSoundness::LeftOut}));
    EXPECT_TRUE(allFiller(bytes, 0, 2));
  }
}

// TeleDisk and ImageDisk: every sector of the plain image read with the
// soundness its record gave it.
using S = SectorSoundness;
constexpr uint32_t kSectors = 720;  // a 360K diskette: 40 cylinders, 2 heads, 9 sectors
constexpr uint32_t kPerTrack = 9;

struct ContainerCase {
  std::string name;
  FormatCode code;
  Bytes file;
  // The sectors that are not simply stored, and what they are.
  std::map<uint32_t, S> marked;
};

// The record of plain sector s, with the tracks split in order.
testing::ContainerSector& recordOf(std::vector<testing::ContainerTrack>& tracks, uint32_t s) {
  return tracks.at(s / kPerTrack).sectors.at(s % kPerTrack);
}

std::vector<ContainerCase> containerCases(const Bytes& raw) {
  std::vector<ContainerCase> all;
  {
    testing::TeleDiskRecipe recipe;
    recipe.compression = testing::TeleDiskCompression::Lzhuf;
    recipe.dosAllocation = true;
    recipe.tracks = testing::splitIntoTracks(raw, testing::TrackSplit{});
    recordOf(recipe.tracks, 20).teleDiskFlags = 0x02;
    recordOf(recipe.tracks, 21).teleDiskFlags = 0x20;
    recordOf(recipe.tracks, 21).data.clear();
    recordOf(recipe.tracks, 22).teleDiskFlags = 0x10;
    recordOf(recipe.tracks, 22).data.clear();
    // The stream stops after cylinder 29, before its end record.
    recipe.tracks.resize(30 * 2);
    recipe.endRecord = false;
    std::map<uint32_t, S> marked{{20, S::ReadWithError}, {21, S::NoData}, {22, S::LeftOut}};
    for (uint32_t s = 30 * 2 * kPerTrack; s < kSectors; ++s) marked[s] = S::BeyondEnd;
    all.push_back({"TeleDisk", 16, testing::writeTeleDisk(recipe), marked});
  }
  {
    testing::ImageDiskRecipe recipe;
    recipe.tracks = testing::splitIntoTracks(raw, testing::TrackSplit{});
    recordOf(recipe.tracks, 30).recordType = 5;
    recordOf(recipe.tracks, 31).recordType = 7;
    recordOf(recipe.tracks, 32).recordType = 0;
    recordOf(recipe.tracks, 32).data.clear();
    // The last track is not in the file at all.
    recipe.tracks.pop_back();
    std::map<uint32_t, S> marked{{30, S::ReadWithError}, {31, S::ReadWithError}, {32, S::NoData}};
    for (uint32_t s = kSectors - kPerTrack; s < kSectors; ++s) marked[s] = S::NoData;
    all.push_back({"ImageDisk", 17, testing::writeImageDisk(recipe), marked});
  }
  return all;
}

bool deliveredAsStored(S soundness) { return soundness == S::Stored || soundness == S::ReadWithError; }

TEST(SectorSoundness, EachContainerSectorComesWithItsRecordsSoundness) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K, 91);
  ASSERT_EQ(raw.size(), kSectors * 512u);
  for (const ContainerCase& c : containerCases(raw)) {
    SCOPED_TRACE(c.name);
    MemoryHost disk;
    disk.addFile(kImage, c.file);
    Console console(disk);
    RunState run(disk, console, formatTable());
    const auto image = recognised(run);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->code(), c.code);
    EXPECT_EQ(image->diskType(), DiskType::Disk360K);
    ASSERT_EQ(image->sectorBytes(), 512u);

    std::vector<S> expected(kSectors, S::Stored);
    for (const auto& [sector, soundness] : c.marked) expected[sector] = soundness;

    // The whole image in one run: the sectors without data fail it, and
    // every sector still says what it is.
    Bytes all(kSectors * 512);
    std::vector<S> soundness(kSectors);
    EXPECT_FALSE(image->readSectors(0, all, soundness));
    EXPECT_EQ(soundness, expected);

    // Read alone, a sector with bytes delivers them: as stored (those read
    // with an error too) or as the filler of a sector left out.
    for (uint32_t s = 0; s < kSectors; ++s) {
      Bytes one(512, 0x00);
      std::vector<S> its(1);
      const bool read = image->readSectors(s, one, its);
      ASSERT_EQ(its[0], expected[s]) << "sector " << s;
      if (deliveredAsStored(expected[s])) {
        ASSERT_TRUE(read) << "sector " << s;
        ASSERT_TRUE(std::equal(one.begin(), one.end(), raw.begin() + s * 512)) << "sector " << s;
      } else if (expected[s] == S::LeftOut) {
        ASSERT_TRUE(read) << "sector " << s;
        ASSERT_TRUE(allFiller(one, 0, 1)) << "sector " << s;
      } else {
        ASSERT_FALSE(read) << "sector " << s;
      }
    }

    // The plain image ends with the diskette.
    Bytes past(2 * 512);
    std::vector<S> pastSoundness(2);
    EXPECT_FALSE(image->readSectors(kSectors - 1, past, pastSoundness));
    EXPECT_EQ(pastSoundness[1], S::BeyondEnd);

    // The walk reads a cluster as a run of these sectors: one that holds a
    // sector without data cannot be read, and what /G then writes is the
    // cluster's other sectors as they are and that sector as filler, never
    // the bytes of a cluster read before.
    const ImageTables* tables = image->tables();
    ASSERT_NE(tables, nullptr);
    const DiskGeometry& g = image->layout().geometry;
    const auto noData = std::find(expected.begin() + g.firstDataSector, expected.end(), S::NoData);
    ASSERT_NE(noData, expected.end());
    const auto damaged = static_cast<uint32_t>(noData - expected.begin());
    const auto number = static_cast<uint16_t>((damaged - g.firstDataSector) / g.sectorsPerCluster + 2);
    const FatChain chain(g, *tables);
    Bytes cluster(tables->clusterReadBytes, 0x55);
    ASSERT_TRUE(image->readCluster(chain.place(number - 1), cluster));
    EXPECT_FALSE(image->readCluster(chain.place(number), cluster));
    const uint32_t first = chain.firstSector(number);
    for (uint32_t s = first; s < first + g.sectorsPerCluster; ++s) {
      const auto at = cluster.begin() + (s - first) * 512;
      if (deliveredAsStored(expected[s])) {
        EXPECT_TRUE(std::equal(at, at + 512, raw.begin() + s * 512)) << "sector " << s;
      } else {
        EXPECT_TRUE(allFiller(Bytes(at, at + 512), 0, 1)) << "sector " << s;
      }
    }
  }
}

}  // namespace
}  // namespace flopex
