/*
 * Decides which clusters a deleted file may take and whether a cluster's bytes look like a
 * directory. The directory tests only read the bytes they are given, while claimDeletedFileRun
 * also marks clusters as used.
 */
#include "core/deleted_file_recovery.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/directory_entry.h"

namespace flopex {

namespace {

constexpr uint8_t kSubdirectory = 0x10;
// Attribute bits that no FAT entry has.
constexpr uint8_t kUnknownAttributes = 0xC0;

// May this byte stand in an 8.3 name field? (Blanks pad the fields.)
bool nameByteAllowed(uint8_t byte) {
  constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";
  return byte >= 0x20 && byte != 0x7F &&
         kForbidden.find(static_cast<char>(byte)) == std::string_view::npos;
}

bool wellFormed(const DirectoryEntry& entry) {
  if (entry.isLongNameFragment()) return entry.firstCluster() == 0;
  if ((entry.attributes() & kUnknownAttributes) != 0) return false;
  const uint8_t first = entry.firstByte();
  // 05h stands for a first byte of E5h and lies below 20h, so nameByteAllowed alone would refuse
  // it.
  if (first != 0xE5 && first != 0x05 && !nameByteAllowed(first)) return false;
  const std::string name = entry.nameField() + entry.extensionField();
  for (size_t i = 1; i < name.size(); ++i) {
    if (!nameByteAllowed(static_cast<uint8_t>(name[i]))) return false;
  }
  return true;
}

bool isDotEntry(const DirectoryEntry& entry, std::string_view name) {
  return entry.nameField() + entry.extensionField() == name &&
         (entry.attributes() & kSubdirectory) != 0;
}

}  // namespace

bool isFreeCluster(const FatChain& chain, uint16_t cluster) {
  return chain.isDataCluster(cluster) && chain.successor(cluster) == 0;
}

DeletedFileRun claimDeletedFileRun(const FatChain& chain, UsedClusters& used, uint16_t first,
                                   uint32_t size, uint32_t clusterBytes) {
  DeletedFileRun run;
  if (clusterBytes == 0) return run;
  // Rounded up in 64 bits, since a size near 4 GB would overflow the sum in 32. With clusters of
  // 1024 bytes, 1025 bytes need 2 clusters; an empty file needs none and claims nothing.
  const uint64_t needed = (uint64_t{size} + clusterBytes - 1) / clusterBytes;
  uint32_t cluster = first;
  // The claim comes last because it changes used: a cluster that fails an earlier test stays
  // unmarked.
  while (run.clusters.size() < needed && cluster <= 0xFFF &&
         isFreeCluster(chain, static_cast<uint16_t>(cluster)) &&
         used.claim(static_cast<uint16_t>(cluster))) {
    run.clusters.push_back(static_cast<uint16_t>(cluster));
    ++cluster;
  }
  // For 2500 bytes in clusters of 1024, a full run of 3 gives 2500, one cut short after 2 gives
  // 2048.
  run.bytes =
      static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t{clusterBytes} * run.clusters.size()));
  return run;
}

bool startsDirectory(ByteView cluster) {
  if (!cluster.has(0, 2 * kDirectoryEntryBytes)) return false;
  return isDotEntry(DirectoryEntry::at(cluster, 0), ".          ") &&
         isDotEntry(DirectoryEntry::at(cluster, 1), "..         ");
}

bool continuesDirectory(ByteView cluster) {
  const size_t entries = cluster.size() / kDirectoryEntryBytes;
  // An empty first entry would mean that the directory had ended before this cluster.
  if (entries == 0 || DirectoryEntry::at(cluster, 0).firstByte() == 0x00) return false;
  bool ended = false;
  for (size_t i = 0; i < entries; ++i) {
    const DirectoryEntry entry = DirectoryEntry::at(cluster, i);
    if (entry.firstByte() == 0x00) {
      ended = true;
    } else if (ended || !wellFormed(entry)) {
      return false;
    }
  }
  return true;
}

}  // namespace flopex
