// Where deleted data may still lie: the clusters a deleted file is given
// on a FAT built here entry by entry, and the directory clusters a deleted
// directory is read from.

#include "core/deleted_file_recovery.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/long_name_entries.h"

namespace flopex {
namespace {

// Two decisions are checked: which clusters a deleted file may be given, and whether a cluster's
// bytes look like part of a directory. For the first, a hand-packed FAT12 is read through FatChain
// while UsedClusters records what is already claimed; a run goes up from the first cluster and
// stops at one that is in use, claimed or past the end. For the second, clusters are put together
// from raw entries and passed to startsDirectory for a first cluster or continuesDirectory for a
// later one.
constexpr uint16_t kClusterBytes = 512;

// A FAT12 of clusters 0 to 19 (data clusters 2 to 19), all free but those set.
struct SmallFat {
  DiskGeometry geometry;
  ImageTables tables;

  SmallFat() {
    geometry.bytesPerSector = 512;
    geometry.sectorsPerCluster = 1;
    geometry.totalSectors = 2880;
    geometry.firstDataSector = 33;
    tables.fatBytes = 30;
    tables.fatCopy.assign(30, 0);
    tables.clusterBytes = kClusterBytes;
    set(0, 0xFF0);
    set(1, 0xFFF);
  }
  // Cluster must be below 20 and value at most FFFh: a larger value in an even entry would spill
  // into its odd neighbour.
  void set(uint16_t cluster, uint16_t value) {
    // Each entry takes one and a half bytes, so two neighbours share a byte. Cluster 6 starts at
    // byte 9 and cluster 7 at byte 10; the masks keep the neighbour's half of byte 10.
    const size_t at = cluster + cluster / 2;
    if (cluster & 1) {
      tables.fatCopy[at] = static_cast<uint8_t>((tables.fatCopy[at] & 0x0F) | (value << 4));
      tables.fatCopy[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
      tables.fatCopy[at] = static_cast<uint8_t>(value);
      tables.fatCopy[at + 1] = static_cast<uint8_t>((tables.fatCopy[at + 1] & 0xF0) | (value >> 8));
    }
  }
};

struct RunCase {
  const char* what;
  std::vector<std::pair<uint16_t, uint16_t>> inUse;  // FAT entries set
  uint16_t first;
  uint32_t size;
  std::vector<uint16_t> clusters;
  // The file's size, or the clusters' total where the run is cut short.
  uint32_t bytes;
};

TEST(DeletedFileRecoveryTest, ClustersInARowWhileFree) {
  // A size of 1500 needs three clusters; with cluster 7 in use only 5 and 6 are left, giving 1024
  // bytes. From cluster 17, 5000 bytes would need ten, but three remain. For FFFFFFFFh, rounding
  // up by adding 511 in 32 bits would wrap to 510 and ask for no clusters at all, so this row
  // guards that sum.
  const RunCase cases[] = {
      {"all free", {}, 5, 1500, {5, 6, 7}, 1500},
      {"exactly three clusters", {}, 5, 1536, {5, 6, 7}, 1536},
      {"in use after two", {{7, 0xFFF}}, 5, 1500, {5, 6}, 1024},
      {"in use by a chain", {{6, 9}}, 5, 1500, {5}, 512},
      {"overwritten from the first", {{5, 0xFFF}}, 5, 1500, {}, 0},
      {"a bad cluster is in use", {{5, 0xFF7}}, 5, 100, {}, 0},
      {"size 0", {}, 5, 0, {}, 0},
      {"cluster 0 is no data cluster", {}, 0, 100, {}, 0},
      {"cluster 1 is no data cluster", {}, 1, 100, {}, 0},
      {"beyond the last cluster", {}, 20, 100, {}, 0},
      {"ends with the data area", {}, 17, 5000, {17, 18, 19}, 1536},
      {"a size of 4 GiB stays within the data area", {}, 18, 0xFFFFFFFF, {18, 19}, 1024},
  };
  for (const RunCase& c : cases) {
    // Fresh for each case, as are the claims, so that no row sees the clusters an earlier one
    // took.
    SmallFat fat;
    for (const auto& [cluster, value] : c.inUse) fat.set(cluster, value);
    const FatChain chain(fat.geometry, fat.tables);
    // Clusters 2 to 19 make 18 data clusters.
    UsedClusters used(18);
    const DeletedFileRun run = claimDeletedFileRun(chain, used, c.first, c.size, kClusterBytes);
    EXPECT_EQ(run.clusters, c.clusters) << c.what;
    EXPECT_EQ(run.bytes, c.bytes) << c.what;
    // The run must also be recorded as claimed, or a later deleted file could get the same
    // clusters.
    for (const uint16_t cluster : c.clusters) EXPECT_TRUE(used.isUsed(cluster)) << c.what;
  }
}

TEST(DeletedFileRecoveryTest, NoClusterIsGivenTwice) {
  SmallFat fat;
  const FatChain chain(fat.geometry, fat.tables);
  UsedClusters used(18);
  // A live file took cluster 4; two deleted files start in the same row.
  ASSERT_TRUE(used.claim(4));
  // The FAT still shows cluster 4 as free; only the claim stops this run. The calls below share
  // the same claims, so their order matters.
  EXPECT_EQ(claimDeletedFileRun(chain, used, 4, 100, kClusterBytes).clusters,
            std::vector<uint16_t>{});
  EXPECT_EQ(claimDeletedFileRun(chain, used, 5, 1024, kClusterBytes).clusters,
            (std::vector<uint16_t>{5, 6}));
  // Cluster 6 went to the run before, so this one is empty from its first cluster.
  EXPECT_EQ(claimDeletedFileRun(chain, used, 6, 1024, kClusterBytes).clusters,
            std::vector<uint16_t>{});
  // 2048 bytes would need clusters 3 to 6, but 4 is claimed, so the run ends after one.
  EXPECT_EQ(claimDeletedFileRun(chain, used, 3, 2048, kClusterBytes).clusters,
            std::vector<uint16_t>{3});
}

using Cluster = std::vector<uint8_t>;

// Takes at most 16 entries, the number that fits in 512 bytes; more would be copied past the end.
// With fewer, the zero fill supplies the 00h end mark.
Cluster clusterOf(const std::vector<testing::RawEntry>& entries) {
  Cluster bytes(kClusterBytes, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::copy(entries[i].begin(), entries[i].end(), bytes.begin() + i * 32);
  }
  return bytes;
}

// The first character of the name given is only a placeholder, overwritten by E5h.
testing::RawEntry deletedEntry(const std::string& eleven, uint8_t attributes = 0x20) {
  testing::RawEntry e = testing::shortEntry(eleven, attributes);
  e[0] = 0xE5;
  return e;
}

TEST(DeletedFileRecoveryTest, ADirectoryStartsWithItsDotEntries) {
  using testing::shortEntry;
  EXPECT_TRUE(startsDirectory(
      ByteView(clusterOf({shortEntry(".          ", 0x10), shortEntry("..         ", 0x10),
                          deletedEntry("FILE    TXT")}))));
  EXPECT_TRUE(startsDirectory(
      ByteView(clusterOf({shortEntry(".          ", 0x10), shortEntry("..         ", 0x10)}))));
  // One dot entry is not enough, and below, neither is a "." without the directory attribute.
  EXPECT_FALSE(startsDirectory(ByteView(clusterOf({shortEntry(".          ", 0x10)}))));
  EXPECT_FALSE(startsDirectory(
      ByteView(clusterOf({shortEntry(".          ", 0x20), shortEntry("..         ", 0x10)}))));
  EXPECT_FALSE(startsDirectory(
      ByteView(clusterOf({shortEntry("FILE    TXT"), shortEntry("..         ", 0x10)}))));
  EXPECT_FALSE(startsDirectory(ByteView(Cluster(kClusterBytes, 'x'))));
  // 32 bytes have room for one entry, not for the two required.
  EXPECT_FALSE(startsDirectory(ByteView(Cluster(32, 0))));
}

TEST(DeletedFileRecoveryTest, AFollowingClusterGoesOnOnlyWithWellFormedEntries) {
  using testing::shortEntry;
  testing::RawEntry fragment = deletedEntry("abcdefghijk", 0x0F);
  testing::RawEntry e5Name = shortEntry("ABC     TXT");
  e5Name[0] = 0x05;
  struct Case {
    const char* what;
    Cluster bytes;
    bool continues;
  };
  Cluster trailing = clusterOf({deletedEntry("A       TXT")});
  // Slot 0 is used and slot 1 begins with 00h, so nothing may follow; this puts a byte in slot 5.
  trailing[5 * 32] = 'Q';  // an entry after the 00h one
  // All 16 slots are filled, so the cluster has no end mark and must still be accepted.
  Cluster full = clusterOf({});
  for (size_t i = 0; i < kClusterBytes / 32; ++i) {
    const testing::RawEntry e = deletedEntry("FILE    TXT");
    std::copy(e.begin(), e.end(), full.begin() + i * 32);
  }
  // A cluster of zeros breaks no rule but holds no entry to show it was a directory, so it is
  // refused. Dot entries belong only in a directory's first cluster.
  const Case cases[] = {
      {"deleted entries, then 00h",
       clusterOf({deletedEntry("A       TXT"), deletedEntry("SUB        ", 0x10)}), true},
      {"every slot used", full, true},
      {"a live entry and a 05h one", clusterOf({shortEntry("LIVE    TXT"), e5Name}), true},
      {"a deleted long-name fragment", clusterOf({fragment, deletedEntry("ABCDEF~1TXT")}), true},
      {"nothing in it", Cluster(kClusterBytes, 0), false},
      {"an entry after the end", trailing, false},
      {"file data", Cluster(kClusterBytes, 'x'), false},
      {"a forbidden byte in the name", clusterOf({deletedEntry("A*      TXT")}), false},
      {"a control byte in the name", clusterOf({deletedEntry("A\x01      TXT")}), false},
      {"a dot entry where none may be", clusterOf({shortEntry(".          ", 0x10)}), false},
      {"unknown attribute bits", clusterOf({deletedEntry("A       TXT", 0x40)}), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(continuesDirectory(ByteView(c.bytes)), c.continues) << c.what;
  testing::RawEntry fragmentWithCluster = fragment;
  // Byte 26 is the low byte of the first-cluster field, which is zero in a long-name fragment.
  fragmentWithCluster[26] = 7;
  EXPECT_FALSE(continuesDirectory(ByteView(clusterOf({fragmentWithCluster}))));
}

}  // namespace
}  // namespace flopex
