// The walk of the FAT12 tree over diskettes whose FAT and directories are
// built here, byte by byte: a chain that loops, two files that share a
// cluster, a tree deeper than a DOS path reaches, a name that starts with
// 05h and a 00h entry in the middle of a directory; and what the walk
// records as damaged where the image marks sectors unsound.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/image_recognition.h"
#include "core/run_state.h"
#include "core/tree_expansion.h"
#include "formats/format_table.h"
#include "dos/console.h"
#include "tests/fakes/forwarding_disk_image.h"
#include "tests/fakes/memory_host.h"

namespace flopex {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kImage = "C:\\DISK.IMG";
constexpr const char* kTarget = "C:\\OUT";

// A 360K diskette: 512-byte sectors, 2 per cluster, one reserved, two FATs
// of 2 sectors, 112 root entries (7 sectors), 720 sectors; cluster 2
// starts at sector 12.
class HandMadeDiskette {
 public:
  static constexpr size_t kSector = 512;
  static constexpr size_t kClusterBytes = 1024;
  static constexpr size_t kRootAt = 5 * kSector;
  static constexpr size_t kDataAt = 12 * kSector;

  HandMadeDiskette() : bytes_(720 * kSector, 0) {
    const std::array<uint8_t, 3> jump{0xEB, 0x3C, 0x90};
    std::copy(jump.begin(), jump.end(), bytes_.begin());
    put16(11, 512);
    bytes_[13] = 2;
    put16(14, 1);
    bytes_[16] = 2;
    put16(17, 112);
    put16(19, 720);
    bytes_[21] = 0xFD;
    put16(22, 2);
    put16(24, 9);
    put16(26, 2);
    setFat(0, 0xFFD);
    setFat(1, 0xFFF);
  }

  // The FAT12 entry of a cluster, in both copies.
  void setFat(uint16_t cluster, uint16_t value) {
    for (const size_t fat : {kSector, 3 * kSector}) {
      const size_t at = fat + cluster + cluster / 2;
      const uint16_t old = static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
      const uint16_t word = (cluster & 1) ? static_cast<uint16_t>((old & 0x000F) | (value << 4))
                                          : static_cast<uint16_t>((old & 0xF000) | (value & 0xFFF));
      bytes_[at] = static_cast<uint8_t>(word);
      bytes_[at + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  // A chain through the clusters, ended with FFFh.
  void chain(std::initializer_list<uint16_t> clusters) {
    const uint16_t* c = clusters.begin();
    for (; c + 1 != clusters.end(); ++c) setFat(*c, *(c + 1));
    setFat(*c, 0xFFF);
  }
  // A 32-byte entry: the 11 name bytes as stored, attributes, first
  // cluster and size; dated 7 July 1995, 12:00.
  static Bytes entry(std::string_view name11, uint8_t attributes, uint16_t cluster, uint32_t size) {
    Bytes e(32, 0);
    std::copy(name11.begin(), name11.end(), e.begin());
    e[11] = attributes;
    e[22] = 0x00;
    e[23] = 0x60;  // 12:00:00
    e[24] = 0xE7;
    e[25] = 0x1E;  // 1995-07-07
    e[26] = static_cast<uint8_t>(cluster);
    e[27] = static_cast<uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<uint8_t>(size >> (8 * i));
    return e;
  }
  void rootEntry(size_t index, const Bytes& e) { place(kRootAt + index * 32, e); }
  void clusterEntry(uint16_t cluster, size_t index, const Bytes& e) {
    place(clusterAt(cluster) + index * 32, e);
  }
  // Every byte of the cluster is its number's low byte plus the offset's
  // sector number, so a written file shows which clusters it came from.
  void fillCluster(uint16_t cluster) {
    for (size_t k = 0; k < kClusterBytes; ++k) {
      bytes_[clusterAt(cluster) + k] = static_cast<uint8_t>(cluster + k / kSector);
    }
  }
  static Bytes clusterBytes(uint16_t cluster) {
    Bytes b(kClusterBytes);
    for (size_t k = 0; k < kClusterBytes; ++k) b[k] = static_cast<uint8_t>(cluster + k / kSector);
    return b;
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  static size_t clusterAt(uint16_t cluster) { return kDataAt + (cluster - 2) * kClusterBytes; }
  void put16(size_t at, uint16_t value) {
    bytes_[at] = static_cast<uint8_t>(value);
    bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  void place(size_t at, const Bytes& b) {
    std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  Bytes bytes_;
};

constexpr uint8_t kDirectory = 0x10;

struct Walked {
  ExpandResult result;
  MemoryHost disk;
};

// Recognises the diskette on the in-memory disk and walks it into C:\OUT;
// wrap, where given, may put another image in front of the recognised one.
using WrapImage =
    std::function<std::unique_ptr<DiskImage>(std::unique_ptr<DiskImage>, const std::string&)>;
void walkOn(const HandMadeDiskette& diskette, bool ignoreErrors, MemoryHost& disk,
            ExpansionOutcome& outcome, const WrapImage& wrap = nullptr) {
  disk.addFile(kImage, diskette.bytes());
  disk.addDirectory(kTarget);
  Console console(disk);
  RunState run(disk, console, formatTable());
  run.options.ignoreErrors = ignoreErrors;
  std::string name = kImage;
  std::unique_ptr<DiskImage> image = recogniseImage(run, name);
  ASSERT_NE(image, nullptr);
  if (wrap) image = wrap(std::move(image), name);
  outcome = expandImage(run, *image, name, kTarget);
}

void walk(const HandMadeDiskette& diskette, bool ignoreErrors, Walked& walked) {
  ExpansionOutcome outcome;
  walkOn(diskette, ignoreErrors, walked.disk, outcome);
  walked.result = outcome.result;
}

Bytes fileAt(const MemoryHost& disk, const std::string& path) {
  const MemoryEntry* entry = disk.find(path);
  return entry != nullptr && entry->isFile() ? entry->bytes : Bytes{0xDE, 0xAD};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(FatWalk, AFileWhoseChainLoopsEndsWhereItComesBack) {
  HandMadeDiskette d;
  d.rootEntry(0, HandMadeDiskette::entry("LOOP    BIN", 0x20, 3, 4 * 1024));
  for (const uint16_t c : {3, 4}) d.fillCluster(c);
  d.setFat(3, 4);
  d.setFat(4, 3);  // back to the first
  for (const bool ignoreErrors : {false, true}) {
    SCOPED_TRACE(ignoreErrors ? "/G" : "without /G");
    Walked w;
    walk(d, ignoreErrors, w);
    // Without /G the file keeps what came before the loop and the walk
    // ends; with /G the file is completed, the cluster read last standing
    // in for each cluster the loop took away.
    EXPECT_EQ(w.result, ignoreErrors ? ExpandResult::ExpandOk : ExpandResult::ImageBad);
    const Bytes three = HandMadeDiskette::clusterBytes(3);
    const Bytes four = HandMadeDiskette::clusterBytes(4);
    EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\LOOP.BIN"),
              ignoreErrors ? concat({three, four, four, four}) : concat({three, four}));
  }
}

TEST(FatWalk, ADirectoryWhoseChainLoopsIsReadOnce) {
  HandMadeDiskette d;
  d.rootEntry(0, HandMadeDiskette::entry("SUB        ", kDirectory, 5, 0));
  d.clusterEntry(5, 0, HandMadeDiskette::entry("INSIDE  TXT", 0x20, 6, 10));
  d.fillCluster(6);
  d.chain({6});
  d.setFat(5, 5);  // the directory's chain points at itself
  Walked w;
  walk(d, false, w);
  EXPECT_EQ(w.result, ExpandResult::ImageBad);
  const Bytes cluster6 = HandMadeDiskette::clusterBytes(6);
  EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\SUB\\INSIDE.TXT"), Bytes(cluster6.begin(), cluster6.begin() + 10));
}

TEST(FatWalk, TwoFilesThatShareAClusterEndTheSecondThere) {
  HandMadeDiskette d;
  d.rootEntry(0, HandMadeDiskette::entry("FIRST   BIN", 0x20, 3, 2048));
  d.rootEntry(1, HandMadeDiskette::entry("SECOND  BIN", 0x20, 7, 3072));
  d.rootEntry(2, HandMadeDiskette::entry("THIRD   BIN", 0x20, 9, 1024));
  for (const uint16_t c : {3, 4, 7, 9}) d.fillCluster(c);
  d.chain({3, 4});
  d.chain({7, 4});  // a cross-link into FIRST's second cluster
  d.chain({9});
  for (const bool ignoreErrors : {false, true}) {
    SCOPED_TRACE(ignoreErrors ? "/G" : "without /G");
    Walked w;
    walk(d, ignoreErrors, w);
    EXPECT_EQ(w.result, ignoreErrors ? ExpandResult::ExpandOk : ExpandResult::ImageBad);
    EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\FIRST.BIN"),
              concat({HandMadeDiskette::clusterBytes(3), HandMadeDiskette::clusterBytes(4)}));
    EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\SECOND.BIN"), HandMadeDiskette::clusterBytes(7));
    // Without /G the walk ends at the cross-link; with it the next file is written.
    EXPECT_EQ(w.disk.find("C:\\OUT\\THIRD.BIN") != nullptr, ignoreErrors);
  }
}

TEST(FatWalk, ATreeDeeperThanThirtyTwoLevelsStopsAtTheThirtySecond) {
  HandMadeDiskette d;
  // D01 in the root, D02 in D01, ... D33 in D32; each directory one cluster.
  d.rootEntry(0, HandMadeDiskette::entry("D01        ", kDirectory, 2, 0));
  for (uint16_t level = 1; level <= 33; ++level) {
    const auto cluster = static_cast<uint16_t>(level + 1);
    d.chain({cluster});
    if (level < 33) {
      const std::string name = "D" + std::string(level + 1 < 10 ? "0" : "") +
                               std::to_string(level + 1) + "        ";
      d.clusterEntry(cluster, 0, HandMadeDiskette::entry(name, kDirectory, cluster + 1, 0));
    }
  }
  std::string deepest = kTarget;
  for (int level = 1; level <= 32; ++level) {
    deepest += std::string("\\D") + (level < 10 ? "0" : "") + std::to_string(level);
  }
  for (const bool ignoreErrors : {false, true}) {
    SCOPED_TRACE(ignoreErrors ? "/G" : "without /G");
    Walked w;
    walk(d, ignoreErrors, w);
    EXPECT_EQ(w.result, ignoreErrors ? ExpandResult::ExpandOk : ExpandResult::TargetDirError);
    const MemoryEntry* level32 = w.disk.find(deepest);
    ASSERT_NE(level32, nullptr);
    EXPECT_TRUE(level32->isDirectory());
    EXPECT_TRUE(level32->children.empty()) << "no 33rd level is made";
  }
}

TEST(FatWalk, A05hFirstByteStandsForE5h) {
  HandMadeDiskette d;
  d.rootEntry(0, HandMadeDiskette::entry("\x05" "ABC    TXT", 0x20, 3, 5));
  d.rootEntry(1, HandMadeDiskette::entry("\xE5" "GONE   TXT", 0x20, 4, 5));  // deleted
  d.fillCluster(3);
  d.chain({3});
  Walked w;
  walk(d, false, w);
  EXPECT_EQ(w.result, ExpandResult::ExpandOk);
  // The in-memory disk keeps a name's bytes as they are.
  EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\\xE5" "ABC.TXT"), Bytes(5, 3));
  ASSERT_EQ(w.disk.find(kTarget)->children.size(), 1u) << "the deleted entry is not written";
}

TEST(FatWalk, A00hEntryEndsItsClusterOnlyAndTheRootForGood) {
  HandMadeDiskette d;
  d.rootEntry(0, HandMadeDiskette::entry("SUB        ", kDirectory, 5, 0));
  d.rootEntry(1, Bytes(32, 0));  // the root ends here
  d.rootEntry(2, HandMadeDiskette::entry("AFTER   TXT", 0x20, 9, 3));
  // SUB spans clusters 5 and 6: A, a 00h entry, B in the first; C in the second.
  d.chain({5, 6});
  d.clusterEntry(5, 0, HandMadeDiskette::entry("A       TXT", 0x20, 7, 3));
  d.clusterEntry(5, 2, HandMadeDiskette::entry("B       TXT", 0x20, 8, 3));
  d.clusterEntry(6, 0, HandMadeDiskette::entry("C       TXT", 0x20, 9, 3));
  for (const uint16_t c : {7, 8, 9}) {
    d.fillCluster(c);
    d.chain({c});
  }
  Walked w;
  walk(d, false, w);
  EXPECT_EQ(w.result, ExpandResult::ExpandOk);
  EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\SUB\\A.TXT"), Bytes(3, 7));
  EXPECT_EQ(w.disk.find("C:\\OUT\\SUB\\B.TXT"), nullptr);
  EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\SUB\\C.TXT"), Bytes(3, 9));
  EXPECT_EQ(w.disk.find("C:\\OUT\\AFTER.TXT"), nullptr);
}

// --- Damage: an image whose chosen sectors its format marks unsound ---

// The recognised image, with the sectors in errors marked as read with an
// error and those in missing as holding no data (a cluster over one of
// them cannot be read), and the sectors in leftOut as left out by design.
class MarkedImage final : public ForwardingDiskImage {
 public:
  MarkedImage(std::unique_ptr<DiskImage> inner, const std::string& name)
      : ForwardingDiskImage(std::move(inner), name) {}

  std::set<uint32_t> errors, missing, leftOut;

  bool readSectors(uint32_t first, std::span<uint8_t> dest,
                   std::span<SectorSoundness> soundness) override {
    bool all = ForwardingDiskImage::readSectors(first, dest, soundness);
    for (uint32_t k = 0; k < soundness.size(); ++k) {
      if (errors.count(first + k)) soundness[k] = SectorSoundness::ReadWithError;
      if (leftOut.count(first + k)) soundness[k] = SectorSoundness::LeftOut;
      if (missing.count(first + k)) {
        soundness[k] = SectorSoundness::NoData;
        all = false;
      }
    }
    return all;
  }
  bool readCluster(const ClusterPlace& place, std::span<uint8_t> dest) override {
    for (uint32_t k = 0; k < place.sectors; ++k) {
      if (missing.count(uint32_t{place.firstSector} + k)) return false;
    }
    return ForwardingDiskImage::readCluster(place, dest);
  }
};

struct Marks {
  std::set<uint32_t> errors{};
  std::set<uint32_t> missing{};
  std::set<uint32_t> leftOut{};
};

struct WalkedWithDamage {
  ExpansionOutcome outcome;
  MemoryHost disk;
};

void walkMarked(const HandMadeDiskette& diskette, const Marks& marks, bool ignoreErrors,
                WalkedWithDamage& walked) {
  walkOn(diskette, ignoreErrors, walked.disk, walked.outcome,
         [&marks](std::unique_ptr<DiskImage> recognised, const std::string& name) {
           auto image = std::make_unique<MarkedImage>(std::move(recognised), name);
           image->errors = marks.errors;
           image->missing = marks.missing;
           image->leftOut = marks.leftOut;
           return std::unique_ptr<DiskImage>(std::move(image));
         });
}

// SUB (cluster 5, sectors 18-19) holds INSIDE.TXT (clusters 6 and 7,
// sectors 20-23); ROOT.TXT (cluster 8) follows SUB in the root.
HandMadeDiskette diskWithASubdirectory() {
  HandMadeDiskette d;
  d.rootEntry(0, HandMadeDiskette::entry("SUB        ", kDirectory, 5, 0));
  d.rootEntry(1, HandMadeDiskette::entry("ROOT    TXT", 0x20, 8, 100));
  d.clusterEntry(5, 0, HandMadeDiskette::entry("INSIDE  TXT", 0x20, 6, 2048));
  d.chain({5});
  d.chain({6, 7});
  d.chain({8});
  for (const uint16_t c : {6, 7, 8}) d.fillCluster(c);
  return d;
}

std::vector<std::string> namesOf(const DamagedPlace& place) {
  std::vector<std::string> names;
  for (const EntryName& name : place.path) names.push_back(name.services.text());
  return names;
}

TEST(FatWalkDamage, SectorsReadWithAnErrorAreUsedAsStoredAndNamedWhereTheyLie) {
  const HandMadeDiskette d = diskWithASubdirectory();
  // The boot sector, the FAT's second sector, the root's first, SUB's
  // first and INSIDE.TXT's fourth; sector 4 lies in the second FAT copy,
  // which the walk does not read.
  const Marks marks{.errors = {0, 2, 4, 5, 18, 23}};
  for (const bool ignoreErrors : {false, true}) {
    SCOPED_TRACE(ignoreErrors ? "/G" : "without /G");
    WalkedWithDamage w;
    walkMarked(d, marks, ignoreErrors, w);
    EXPECT_EQ(w.outcome.result, ExpandResult::ExpandOk);
    EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\SUB\\INSIDE.TXT"),
              concat({HandMadeDiskette::clusterBytes(6), HandMadeDiskette::clusterBytes(7)}));
    const auto& places = w.outcome.damage.places();
    ASSERT_EQ(places.size(), 5u);
    EXPECT_EQ(places[0].area, DamagedArea::BootSector);
    EXPECT_EQ(places[1].area, DamagedArea::Fat);
    EXPECT_EQ(places[1].sectors, std::vector<uint32_t>{2});
    EXPECT_EQ(places[2].area, DamagedArea::RootDirectory);
    EXPECT_EQ(places[2].sectors, std::vector<uint32_t>{5});
    EXPECT_EQ(namesOf(places[3]), std::vector<std::string>{"SUB     .   "});
    EXPECT_TRUE(places[3].directory);
    EXPECT_EQ(places[3].sectors, std::vector<uint32_t>{18});
    EXPECT_EQ(namesOf(places[4]), (std::vector<std::string>{"SUB     .   ", "INSIDE  .TXT"}));
    EXPECT_FALSE(places[4].directory);
    // What a manifest takes per entry.
    EXPECT_EQ(w.outcome.damage.sectorsOf(places[4].path), std::vector<uint32_t>{23});
  }
}

TEST(FatWalkDamage, ASectorWithoutDataFailsOrWithGIsF6hAndNamed) {
  const HandMadeDiskette d = diskWithASubdirectory();
  const Marks marks{.missing = {21}};  // INSIDE.TXT's second sector
  {
    WalkedWithDamage w;
    walkMarked(d, marks, false, w);
    EXPECT_EQ(w.outcome.result, ExpandResult::ImageBad);
    EXPECT_TRUE(w.outcome.damage.empty()) << "the result says it";
    EXPECT_EQ(w.disk.find("C:\\OUT\\ROOT.TXT"), nullptr);
  }
  WalkedWithDamage w;
  walkMarked(d, marks, true, w);
  EXPECT_EQ(w.outcome.result, ExpandResult::ExpandOk);
  Bytes six = HandMadeDiskette::clusterBytes(6);
  std::fill(six.begin() + 512, six.end(), uint8_t{0xF6});
  EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\SUB\\INSIDE.TXT"),
            concat({six, HandMadeDiskette::clusterBytes(7)}));
  EXPECT_EQ(fileAt(w.disk, "C:\\OUT\\ROOT.TXT").size(), 100u);
  ASSERT_EQ(w.outcome.damage.places().size(), 1u);
  EXPECT_EQ(w.outcome.damage.places()[0].sectors, std::vector<uint32_t>{21});
}

TEST(FatWalkDamage, ADirectoryClusterWithoutDataEndsTheDirectoryWithGAndNamesIt) {
  const HandMadeDiskette d = diskWithASubdirectory();
  WalkedWithDamage w;
  walkMarked(d, Marks{.missing = {19}}, true, w);
  EXPECT_EQ(w.outcome.result, ExpandResult::ExpandOk);
  EXPECT_EQ(w.disk.find("C:\\OUT\\SUB\\INSIDE.TXT"), nullptr);
  EXPECT_NE(w.disk.find("C:\\OUT\\ROOT.TXT"), nullptr);
  ASSERT_EQ(w.outcome.damage.places().size(), 1u);
  EXPECT_TRUE(w.outcome.damage.places()[0].directory);
  EXPECT_EQ(w.outcome.damage.places()[0].sectors, std::vector<uint32_t>{19});
}

TEST(FatWalkDamage, SectorsLeftOutByDesignAreNoDamage) {
  const HandMadeDiskette d = diskWithASubdirectory();
  WalkedWithDamage w;
  walkMarked(d, Marks{.leftOut = {1, 5, 18, 20, 21, 22, 23}}, false, w);
  EXPECT_EQ(w.outcome.result, ExpandResult::ExpandOk);
  EXPECT_TRUE(w.outcome.damage.empty());
}

}  // namespace
}  // namespace flopex
