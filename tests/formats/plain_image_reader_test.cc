// The cluster reader of the plain images reads the image a window at a
// time. These tests drive it on an in-memory disk whose image can hold an
// unreadable stretch (a bad sector) or end inside a cluster, and check that
// every cluster comes out exactly as a read of that cluster alone would
// give it: the same bytes, and failure for exactly the clusters that such a
// read fails for.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/disk_geometry.h"
#include "core/image_file.h"
#include "core/image_tables.h"
#include "formats/boot_sector_search.h"
#include "formats/boot_sector_search.h"
#include "tests/fakes/memory_host.h"
#include "tests/support/compressed_writers.h"

namespace flopex {
namespace {

using testing::Bytes;
using testing::DiskShape;

constexpr char kImage[] = "DISK.IMG";

// The in-memory disk, with one stretch of the image unreadable as a bad
// sector is: a read that reaches into it fails (Error), or delivers the
// bytes before the stretch and stops there (Short).
class BadStretchDisk final : public MemoryHost {
 public:
  enum class Fault { Error, Short };

  void spoil(int64_t from, int64_t count, Fault fault) {
    badFrom_ = from;
    badEnd_ = from + count;
    fault_ = fault;
  }
  // Reads asked of the disk since the last reset.
  int reads = 0;

  bool seek(Handle file, int32_t position) override {
    if (!MemoryHost::seek(file, position)) return false;
    positions_[file] = position;
    return true;
  }
  int32_t readUpTo(Handle file, std::span<uint8_t> buffer) override {
    ++reads;
    int64_t& at = positions_[file];
    const auto end = at + static_cast<int64_t>(buffer.size());
    if (at < badEnd_ && end > badFrom_) {
      if (fault_ == Fault::Error || at >= badFrom_) return -1;
      buffer = buffer.first(static_cast<size_t>(badFrom_ - at));
    }
    const int32_t got = MemoryHost::readUpTo(file, buffer);
    if (got > 0) at += got;
    return got;
  }

 private:
  std::map<Handle, int64_t> positions_;
  int64_t badFrom_ = 0;
  int64_t badEnd_ = 0;
  Fault fault_ = Fault::Error;
};

class PlainReaderWindowTest : public ::testing::Test {
 protected:
  // Puts the image on the disk, opens it as recognition does (no header:
  // the boot sector opens the file) and loads its tables as the expansion
  // does.
  void load(const Bytes& file, ImageTables& tables) {
    dos_.addFile(kImage, file);
    image_ = selectHeadFormat().open(ImageFile(dos_, kImage), OpenRequest{15, 0}, ImageLayout{});
    ASSERT_NE(dynamic_cast<PlainImage*>(image_.get()), nullptr);
    ASSERT_NE(image_->tables(), nullptr);
    tables = *image_->tables();
    clusterBytes_ = tables.clusterBytes;
    dataOffset_ = tables.dataOffset;
    ASSERT_EQ(tables.clusterReadBytes, clusterBytes_);
  }

  int32_t position(size_t cluster) {
    return static_cast<int32_t>(dataOffset_ + cluster * clusterBytes_);
  }
  // Clusters (counted from the first of the data area) in the file's bytes.
  size_t clustersIn(size_t fileBytes) {
    return (fileBytes - static_cast<size_t>(dataOffset_)) / clusterBytes_;
  }
  Bytes clusterOf(const Bytes& raw, size_t cluster) {
    const auto at = raw.begin() + position(cluster);
    return Bytes(at, at + clusterBytes_);
  }

  // The cluster at the byte position as the image delivers it to the
  // walk, or nothing when it fails.
  std::optional<Bytes> read(DiskImage& image, int32_t at) {
    Bytes cluster(clusterBytes_, 0);
    const ClusterPlace place{at, 0, clusterBytes_,
                             image.layout().geometry.sectorsPerCluster};
    if (!image.readCluster(place, cluster)) return std::nullopt;
    return cluster;
  }
  std::optional<Bytes> read(int32_t at) { return read(*image_, at); }

  BadStretchDisk dos_;
  std::unique_ptr<DiskImage> image_;
  uint16_t clusterBytes_ = 0;
  int32_t dataOffset_ = 0;
};

constexpr std::array<DiskShape, 3> kShapes{testing::kShape720K, testing::kShape1440K,
                                           testing::kShape2880K};

TEST_F(PlainReaderWindowTest, EveryClusterInAnyOrderIsTheImagesOwn) {
  for (const DiskShape& shape : kShapes) {
    SCOPED_TRACE(static_cast<int>(shape.sectorsPerTrack));
    const Bytes raw = testing::syntheticDisk(shape, shape.sectorsPerTrack);
    ImageTables tables;
    load(raw, tables);
    ImageFile file(dos_, kImage);
    ASSERT_TRUE(file.ok());
    const size_t clusters = clustersIn(raw.size());
    std::vector<size_t> order;
    for (size_t c = 0; c < clusters; ++c) order.push_back(c);  // forwards
    for (size_t c = clusters; c-- > 0;) order.push_back(c);    // backwards
    for (size_t c = 0; c < clusters; c += 37) order.push_back((c * 7919) % clusters);  // scattered
    for (const size_t c : order) {
      ASSERT_EQ(read(position(c)), clusterOf(raw, c)) << "cluster " << c;
    }
  }
}

TEST_F(PlainReaderWindowTest, OneReadServesTheClustersOfAWindow) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 3);
  ImageTables tables;
  load(raw, tables);
  ImageFile file(dos_, kImage);
  const size_t perWindow = kReadWindowBytes / clusterBytes_;
  dos_.reads = 0;
  for (size_t c = 0; c < perWindow; ++c) {
    ASSERT_EQ(read(position(c)), clusterOf(raw, c)) << "cluster " << c;
  }
  EXPECT_EQ(dos_.reads, 1);
  ASSERT_EQ(read(position(perWindow)), clusterOf(raw, perWindow));
  EXPECT_EQ(dos_.reads, 2);
}

struct BadCase {
  const char* what;
  size_t badCluster;   // the cluster the bad stretch lies in
  size_t offset;       // where in it the stretch starts
  size_t bytes;        // its length
  size_t lastSpoilt;   // the last cluster it reaches into
};

TEST_F(PlainReaderWindowTest, ABadStretchFailsOnlyTheClustersItSpoils) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 5);
  const size_t perWindow = kReadWindowBytes / 512;  // clusters of one 512-byte sector
  for (const auto fault : {BadStretchDisk::Fault::Error, BadStretchDisk::Fault::Short}) {
    for (const BadCase& c :
         {BadCase{"in the middle of the first window", 40, 100, 1, 40},
          BadCase{"in the first cluster", 0, 0, 512, 0},
          BadCase{"in the window's last cluster", perWindow - 1, 511, 1, perWindow - 1},
          BadCase{"across two clusters", 7, 500, 20, 8},
          BadCase{"in a later window", 3 * perWindow + 10, 0, 16, 3 * perWindow + 10}}) {
      SCOPED_TRACE(std::string(c.what) + (fault == BadStretchDisk::Fault::Error ? ", error" : ", short"));
      ImageTables tables;
      load(raw, tables);
      ASSERT_EQ(clusterBytes_, 512);
      dos_.spoil(position(c.badCluster) + static_cast<int64_t>(c.offset), static_cast<int64_t>(c.bytes),
                 fault);
      ImageFile file(dos_, kImage);
      for (size_t k = 0; k < clustersIn(raw.size()); ++k) {
        const auto got = read(position(k));
        if (k >= c.badCluster && k <= c.lastSpoilt) {
          EXPECT_FALSE(got) << "cluster " << k;
        } else {
          ASSERT_EQ(got, clusterOf(raw, k)) << "cluster " << k;
        }
      }
      // Asked again, in the other direction, each cluster answers the same.
      for (size_t k = c.lastSpoilt + 3; k-- > (c.badCluster < 2 ? 0 : c.badCluster - 2);) {
        EXPECT_EQ(read(position(k)).has_value(),
                  k < c.badCluster || k > c.lastSpoilt)
            << "cluster " << k;
      }
      dos_.spoil(0, 0, fault);
    }
  }
}

TEST_F(PlainReaderWindowTest, AClusterCutOffByTheFileEndFails) {
  const Bytes raw = testing::syntheticDisk(testing::kShape720K, 7);
  ImageTables probe;
  load(raw, probe);
  const size_t clusterBytes = clusterBytes_;
  const size_t perWindow = kReadWindowBytes / clusterBytes;
  struct Cut {
    const char* what;
    size_t wholeClusters;  // clusters wholly inside the file
    size_t extraBytes;     // bytes of the next cluster still in it
  };
  for (const Cut& cut : {Cut{"inside the first window", 5, clusterBytes / 2},
                         Cut{"one byte short", perWindow + 3, clusterBytes - 1},
                         Cut{"one byte of the cluster", 2 * perWindow - 1, 1},
                         Cut{"at a cluster's end", perWindow + 9, 0}}) {
    SCOPED_TRACE(cut.what);
    const size_t fileBytes = static_cast<size_t>(position(cut.wholeClusters)) + cut.extraBytes;
    const Bytes file(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(fileBytes));
    // Read in order from the start, and with the cut cluster read first.
    for (const bool cutFirst : {false, true}) {
      SCOPED_TRACE(cutFirst ? "cut cluster first" : "in order");
      ImageTables tables;
      load(file, tables);
      ImageFile image(dos_, kImage);
      if (cutFirst) {
        EXPECT_FALSE(read(position(cut.wholeClusters)));
      }
      for (size_t k = 0; k < cut.wholeClusters; ++k) {
        ASSERT_EQ(read(position(k)), clusterOf(raw, k)) << "cluster " << k;
      }
      EXPECT_FALSE(read(position(cut.wholeClusters)));
      EXPECT_FALSE(read(position(cut.wholeClusters + 1)));
      EXPECT_EQ(read(position(cut.wholeClusters - 1)),
                clusterOf(raw, cut.wholeClusters - 1));
    }
  }
}

TEST_F(PlainReaderWindowTest, PositionsNoFileHasFail) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 9);
  ImageTables tables;
  load(raw, tables);
  ImageFile file(dos_, kImage);
  ASSERT_EQ(read(position(0)), clusterOf(raw, 0));
  for (const int32_t at : {-1, -512, INT32_MIN, INT32_MAX - 100, static_cast<int32_t>(raw.size())}) {
    EXPECT_FALSE(read(at)) << at;
  }
  EXPECT_EQ(read(position(1)), clusterOf(raw, 1));
}

TEST_F(PlainReaderWindowTest, ClustersOfTwoImagesInARowNeverMix) {
  const Bytes rawA = testing::syntheticDisk(testing::kShape1440K, 21);
  const Bytes rawB = testing::syntheticDisk(testing::kShape1440K, 22);
  ASSERT_NE(rawA, rawB);
  // As the expansion runs: each image its own tables, the same file name.
  {
    ImageTables tables;
    load(rawA, tables);
    ImageFile file(dos_, kImage);
    ASSERT_EQ(read(position(4)), clusterOf(rawA, 4));
  }
  {
    ImageTables tables;
    load(rawB, tables);
    ImageFile file(dos_, kImage);
    for (const size_t c : {4, 5, 3}) {
      EXPECT_EQ(read(position(c)), clusterOf(rawB, c)) << c;
    }
  }
  // Two images open at once, under one name and with the same tables'
  // positions: each reads its own file, through a window of its own.
  ImageTables tables;
  load(rawA, tables);
  std::unique_ptr<DiskImage> imageA = std::move(image_);
  ASSERT_EQ(read(*imageA, position(6)), clusterOf(rawA, 6));
  load(rawB, tables);
  EXPECT_EQ(read(position(6)), clusterOf(rawB, 6));
  EXPECT_EQ(read(*imageA, position(7)), clusterOf(rawA, 7));
  EXPECT_EQ(read(position(7)), clusterOf(rawB, 7));
  EXPECT_EQ(read(*imageA, position(8)), clusterOf(rawA, 8));
}

}  // namespace
}  // namespace flopex
