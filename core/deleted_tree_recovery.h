#pragma once
// The recovery of a directory's deleted entries (/U), which the walk runs
// after the live entries of every directory it enters: a deleted file is
// written with what its free clusters still hold, a deleted subdirectory
// is read from its free clusters and its own deleted entries are brought
// back inside it, and every entry met gets one line for the user.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/deleted_entries.h"
#include "core/fat_chain.h"
#include "core/recovery_lines.h"
#include "core/used_clusters.h"
#include "core/windows_names.h"
#include "platform/target_tree.h"

namespace flopex {

// What the recovery asks of the walk it runs in. Errors go into the
// walk's own error, as they do for live entries.
class RecoveryWalk {
 public:
  virtual ~RecoveryWalk() = default;
  // One data cluster of the image into `into` (a cluster long).
  virtual bool readCluster(uint16_t cluster, std::span<uint8_t> into) = 0;
  // Enters or makes the subdirectory, `depth` levels below the target.
  virtual Opened openSubdirectory(Handle parent, const EntryName& name, int depth) = 0;
  // Gives a directory whose entries are all written the entry's
  // attributes and date.
  virtual void finishDirectory(Handle directory, const DirectoryEntry& entry) = 0;
  // Writes a file with the entry's date, time and attributes; false when
  // it was not written (declined, or the walk's error says why).
  virtual bool writeFile(Handle directory, const DirectoryEntry& entry, const EntryName& name,
                         std::span<const uint8_t> data) = 0;
  // After an entry: true when the walk must end now.
  virtual bool stopAfterEntry() = 0;
  // The names of a directory's entries, for a directory just entered.
  virtual WindowsNames directoryNames() const = 0;
};

class DeletedTreeRecovery {
 public:
  DeletedTreeRecovery(RecoveryWalk& walk, TargetTree& tree, const FatChain& chain,
                      UsedClusters& used, uint16_t clusterBytes)
      : walk_(walk), tree_(tree), chain_(chain), used_(used), clusterBytes_(clusterBytes) {}

  // Brings back the deleted entries found in a directory, whose live
  // entries took their names in `names`; `path` leads from the target to
  // the directory, and `depth` is the directory's level below the target.
  void recoverEntries(Handle directory, std::vector<EntryName>& path, WindowsNames& names,
                      const std::vector<DeletedEntry>& found, int depth);

  // One line per deleted entry met, in order.
  const std::vector<RecoveryLine>& lines() const { return lines_; }

 private:
  // Each true when the entry was written, and its name is taken.
  bool recoverFile(Handle directory, std::vector<EntryName>& path, const DeletedEntry& deleted,
                   const EntryName& name);
  bool recoverDirectory(Handle parent, std::vector<EntryName>& path, const DeletedEntry& deleted,
                        const EntryName& name, int depth);
  // Reads the clusters of a directory brought back, from its first one on
  // while the next free clusters go on with entries, and finds its
  // deleted entries.
  void scanDeletedDirectory(uint16_t first, std::vector<uint8_t>& cluster,
                            DeletedEntryFinder& finder);
  // The bytes of a free cluster that no entry has taken yet, looked at
  // without taking it; nullptr when there is none or it cannot be read.
  const std::vector<uint8_t>* lookAtFreeCluster(uint16_t cluster);
  // Takes a cluster looked at, and gives its bytes; nothing when the
  // image has written its data area's worth already.
  std::optional<std::vector<uint8_t>> take(uint16_t cluster);
  // The bytes kept of a cluster looked at, handed over; nothing when it
  // was not looked at.
  std::optional<std::vector<uint8_t>> keptBytes(uint16_t cluster);
  // The bytes of a cluster taken for a file; false when it cannot be read.
  bool readTakenCluster(uint16_t cluster, std::vector<uint8_t>& bytes);
  void addLine(RecoveryOutcome outcome, const std::vector<EntryName>& path, const EntryName& name,
               bool directory, uint32_t written = 0, uint32_t size = 0);

  RecoveryWalk& walk_;
  TargetTree& tree_;
  const FatChain& chain_;
  UsedClusters& used_;
  uint16_t clusterBytes_;
  // Free clusters read to be looked at but taken by nothing yet, so that
  // whatever takes one later does not read it again; empty: unreadable.
  std::map<uint16_t, std::vector<uint8_t>> lookedAt_;
  std::vector<RecoveryLine> lines_;
};

}  // namespace flopex
