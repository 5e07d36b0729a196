#pragma once
// Where a deleted entry's data may still lie (/U). Deleting frees an
// entry's clusters in the FAT (entry 0) and keeps its first cluster in the
// directory entry; until something else is written there, the data stays.
// DOS gives a file the free clusters from the lowest up, so a deleted file
// is taken to lie in a row from its first cluster. Each cluster is taken
// only while the FAT says it is free and no entry of the image has taken
// it yet: the first one in use ends the run, so reused clusters are never
// passed off as the deleted file's data.

#include <cstdint>
#include <vector>

#include "core/byte_view.h"
#include "core/fat_chain.h"
#include "core/used_clusters.h"

namespace flopex {

// A data cluster whose FAT entry is 0.
bool isFreeCluster(const FatChain& chain, uint16_t cluster);

struct DeletedFileRun {
  // Claimed for the file, in order.
  std::vector<uint16_t> clusters;
  // What they hold of the file: its size at most.
  uint32_t bytes = 0;
};

// Claims the clusters of a deleted file of `size` bytes: in a row from its
// first cluster, as many as the size needs, each while it is free and not
// yet used.
DeletedFileRun claimDeletedFileRun(const FatChain& chain, UsedClusters& used, uint16_t first,
                                   uint32_t size, uint32_t clusterBytes);

// Does a cluster begin as every directory does, with its "." and ".."
// entries? A removed directory keeps them, and a cluster that lost them
// holds something else now.
bool startsDirectory(ByteView cluster);

// Does a cluster hold entries that go on from a directory's earlier
// cluster: a first entry used or deleted, every entry up to the first 00h
// one well-formed (an 8.3 name of allowed bytes and attributes, or a
// long-name fragment), and nothing but 00h entries after it, as DOS clears
// a cluster it adds to a directory?
bool continuesDirectory(ByteView cluster);

}  // namespace flopex
