#pragma once
// What the files and directories of one image have taken from its diskette
// so far. On a sound diskette no data cluster belongs to two of them, so a
// cluster met a second time is damage; and the clusters that stand in for
// unreadable ones (with /G) are counted too, so that one image never
// writes more data in all than its diskette's data area holds, however
// many entries point at the same clusters.

#include <bitset>
#include <cstdint>

namespace flopex {

class UsedClusters {
 public:
  // dataClusters: how many clusters the diskette's data area holds.
  explicit UsedClusters(uint32_t dataClusters) : capacity_(dataClusters) {}

  // Marks a data cluster used; false when it was used before, or when the
  // data area's worth has been written already (stand-ins included: they
  // and the real clusters share the one budget). FAT12 cluster numbers are
  // 12 bits.
  bool claim(uint16_t cluster) {
    const size_t bit = cluster & 0xFFFu;
    if (used_.test(bit) || taken_ >= capacity_) return false;
    used_.set(bit);
    ++taken_;
    return true;
  }
  bool isUsed(uint16_t cluster) const { return used_.test(cluster & 0xFFFu); }
  // Counts one cluster's worth of data written in place of a cluster that
  // could not be read; false once the data area's worth has been taken.
  bool takeStandIn() {
    if (taken_ >= capacity_) return false;
    ++taken_;
    return true;
  }

 private:
  std::bitset<4096> used_;
  uint32_t capacity_;
  uint32_t taken_ = 0;
};

}  // namespace flopex
