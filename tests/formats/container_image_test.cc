// The TeleDisk and ImageDisk images as recognition gives them back: every
// sector of the plain image read with the soundness its record gave it,
// through the in-memory host.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/image_recognition.h"
#include "core/run_state.h"
#include "dos/console.h"
#include "formats/format_table.h"
#include "tests/fakes/memory_host.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/container_writers.h"

namespace flopex {
namespace {

using S = SectorSoundness;
using testing::Bytes;

constexpr const char* kImage = "C:\\DISK.CNT";
constexpr uint32_t kSectors = 720;  // a 360K diskette: 40 cylinders, 2 heads, 9 sectors
constexpr uint32_t kPerTrack = 9;

struct Case {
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

std::vector<Case> cases(const Bytes& raw) {
  std::vector<Case> all;
  {
    testing::TeleDiskSpec spec;
    spec.compression = testing::TeleDiskCompression::Lzhuf;
    spec.dosAllocation = true;
    spec.tracks = testing::splitIntoTracks(raw, testing::TrackSplit{});
    recordOf(spec.tracks, 20).teleDiskFlags = 0x02;
    recordOf(spec.tracks, 21).teleDiskFlags = 0x20;
    recordOf(spec.tracks, 21).data.clear();
    recordOf(spec.tracks, 22).teleDiskFlags = 0x10;
    recordOf(spec.tracks, 22).data.clear();
    // The stream stops after cylinder 29, before its end record.
    spec.tracks.resize(30 * 2);
    spec.endRecord = false;
    std::map<uint32_t, S> marked{{20, S::ReadWithError}, {21, S::NoData}, {22, S::LeftOut}};
    for (uint32_t s = 30 * 2 * kPerTrack; s < kSectors; ++s) marked[s] = S::BeyondEnd;
    all.push_back({"TeleDisk", 16, testing::writeTeleDisk(spec), marked});
  }
  {
    testing::ImageDiskSpec spec;
    spec.tracks = testing::splitIntoTracks(raw, testing::TrackSplit{});
    recordOf(spec.tracks, 30).recordType = 5;
    recordOf(spec.tracks, 31).recordType = 7;
    recordOf(spec.tracks, 32).recordType = 0;
    recordOf(spec.tracks, 32).data.clear();
    // The last track is not in the file at all.
    spec.tracks.pop_back();
    std::map<uint32_t, S> marked{{30, S::ReadWithError}, {31, S::ReadWithError}, {32, S::NoData}};
    for (uint32_t s = kSectors - kPerTrack; s < kSectors; ++s) marked[s] = S::NoData;
    all.push_back({"ImageDisk", 17, testing::writeImageDisk(spec), marked});
  }
  return all;
}

bool deliveredAsStored(S soundness) { return soundness == S::Stored || soundness == S::ReadWithError; }

TEST(ContainerImageTest, EachSectorComesWithItsRecordsSoundness) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K, 91);
  ASSERT_EQ(raw.size(), kSectors * 512u);
  for (const Case& c : cases(raw)) {
    SCOPED_TRACE(c.name);
    MemoryHost disk;
    disk.addFile(kImage, c.file);
    Console console(disk);
    RunState run(disk, console, formatTable());
    std::string name = kImage;
    const auto image = recogniseImage(run, name);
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
        ASSERT_EQ(one, Bytes(512, 0xF6)) << "sector " << s;
      } else {
        ASSERT_FALSE(read) << "sector " << s;
      }
    }

    // The plain image ends with the diskette.
    Bytes past(2 * 512);
    std::vector<S> pastSoundness(2);
    EXPECT_FALSE(image->readSectors(kSectors - 1, past, pastSoundness));
    EXPECT_EQ(pastSoundness[1], S::BeyondEnd);
  }
}

}  // namespace
}  // namespace flopex
