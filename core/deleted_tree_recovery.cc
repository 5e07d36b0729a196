/*
 * Writes deleted files and directories back to the target, going down into each recovered
 * directory. Clusters pass through two stages: lookAtFreeCluster reads one without claiming it and
 * keeps its bytes in lookedAt_, and take claims it and moves those bytes out. Files claim their
 * whole run first and then read it, using kept bytes where there are some. Since a directory's
 * first cluster must be unused and is then claimed, a damaged entry that points back to a
 * directory above it cannot cause endless recursion.
 */
#include "core/deleted_tree_recovery.h"

#include <algorithm>
#include <optional>

#include "core/deleted_file_recovery.h"
#include "core/held_directory.h"

namespace flopex {

void DeletedTreeRecovery::recoverEntries(Handle directory, std::vector<EntryName>& path,
                                         WindowsNames& names,
                                         const std::vector<DeletedEntry>& found, int depth) {
  for (const DeletedEntry& deleted : found) {
    const RecoveredName recovered = names.recoveredNameOf(deleted.entry, deleted.longName);
    const bool isDirectory = deleted.entry.isSubdirectory();
    // An entry that is not written leaves its name to a later one.
    if (recovered.taken) {
      addLine(RecoveryOutcome::NameTaken, path, recovered.name, isDirectory);
    } else if (isDirectory ? recoverDirectory(directory, path, deleted, recovered.name, depth + 1)
                           : recoverFile(directory, path, deleted, recovered.name)) {
      names.takeRecovered(recovered);
    }
    // Tested after each entry at every depth, so a stop unwinds the whole recursion.
    if (walk_.stopAfterEntry()) return;
  }
}

bool DeletedTreeRecovery::recoverFile(Handle directory, std::vector<EntryName>& path,
                                      const DeletedEntry& deleted, const EntryName& name) {
  const DirectoryEntry& entry = deleted.entry;
  const DeletedFileRun run =
      claimDeletedFileRun(chain_, used_, entry.firstCluster(), entry.size(), clusterBytes_);
  std::vector<uint8_t> data;
  std::vector<uint8_t> cluster;
  // The run is already claimed as a whole, so clusters after an unreadable one stay claimed
  // although they are not written.
  for (const uint16_t number : run.clusters) {
    // A cluster that cannot be read ends the file as one in use does.
    if (!readTakenCluster(number, cluster)) break;
    // The last cluster gives only the rest of the file: 2500 bytes in clusters of 1024 are taken
    // as 1024, 1024 and 452.
    const size_t chunk = std::min<size_t>(cluster.size(), run.bytes - data.size());
    data.insert(data.end(), cluster.begin(), cluster.begin() + static_cast<std::ptrdiff_t>(chunk));
  }
  // A file of size 0 has no data to lose and is still written, as an empty file.
  if (entry.size() > 0 && data.empty()) {
    addLine(RecoveryOutcome::Overwritten, path, name, false);
    return false;
  }
  if (!walk_.writeFile(directory, entry, name, data)) return false;
  const bool whole = data.size() == entry.size();
  addLine(whole ? RecoveryOutcome::Recovered : RecoveryOutcome::InPart, path, name, false,
          static_cast<uint32_t>(data.size()), entry.size());
  return true;
}

bool DeletedTreeRecovery::recoverDirectory(Handle parent, std::vector<EntryName>& path,
                                           const DeletedEntry& deleted, const EntryName& name,
                                           int depth) {
  const uint16_t first = deleted.entry.firstCluster();
  const std::vector<uint8_t>* looked = lookAtFreeCluster(first);
  std::optional<std::vector<uint8_t>> cluster;
  // Claimed only once the dot entries are found, so a cluster that fails the test stays free for a
  // file. The claim also removes the bytes that looked points to.
  if (looked != nullptr && startsDirectory(ByteView(*looked))) cluster = take(first);
  if (!cluster) {
    addLine(RecoveryOutcome::Overwritten, path, name, true);
    return false;
  }
  const HeldDirectory directory(tree_, walk_.openSubdirectory(parent, name, depth));
  if (!directory.ok()) return false;
  // Added before the contents are recovered, so that a directory's line comes before those of its
  // entries.
  addLine(RecoveryOutcome::Recovered, path, name, true);
  WindowsNames names = walk_.directoryNames();
  DeletedEntryFinder finder;
  // The whole directory is scanned, and its clusters claimed, before any entry is recovered;
  // otherwise a file in it could claim the directory's later clusters.
  scanDeletedDirectory(first, *cluster, finder);
  path.push_back(name);
  recoverEntries(directory.handle(), path, names, finder.found(), depth);
  path.pop_back();
  walk_.finishDirectory(directory.handle(), deleted.entry);
  return true;
}

void DeletedTreeRecovery::scanDeletedDirectory(uint16_t first, std::vector<uint8_t>& cluster,
                                               DeletedEntryFinder& finder) {
  uint32_t number = first;
  while (true) {
    const ByteView entries(cluster);
    for (size_t j = 0; j < cluster.size() / kDirectoryEntryBytes; ++j) {
      const DirectoryEntry entry = DirectoryEntry::at(entries, j);
      // Only deleted entries come back: what looks live in a removed
      // directory is not written, and takes no name.
      finder.offer(entry);
      // The 00h entry has been offered as well, which makes the finder drop any fragments it was
      // gathering.
      if (entry.firstByte() == 0x00) break;
    }
    ++number;
    if (number > 0xFFF) return;
    const std::vector<uint8_t>* looked = lookAtFreeCluster(static_cast<uint16_t>(number));
    if (looked == nullptr || !continuesDirectory(ByteView(*looked))) return;
    auto next = take(static_cast<uint16_t>(number));
    if (!next) return;
    cluster = std::move(*next);
  }
}

const std::vector<uint8_t>* DeletedTreeRecovery::lookAtFreeCluster(uint16_t cluster) {
  if (!isFreeCluster(chain_, cluster) || used_.isUsed(cluster)) return nullptr;
  auto known = lookedAt_.find(cluster);
  if (known == lookedAt_.end()) {
    std::vector<uint8_t> bytes(clusterBytes_, 0);
    // Empty bytes record a failed read, so the cluster is not read again by a later look.
    if (!walk_.readCluster(cluster, bytes)) bytes.clear();
    known = lookedAt_.emplace(cluster, std::move(bytes)).first;
  }
  return known->second.empty() ? nullptr : &known->second;
}

std::optional<std::vector<uint8_t>> DeletedTreeRecovery::keptBytes(uint16_t cluster) {
  const auto known = lookedAt_.find(cluster);
  // No value means that the cluster was never looked at; an empty vector means that it was and
  // could not be read.
  if (known == lookedAt_.end()) return std::nullopt;
  std::vector<uint8_t> bytes = std::move(known->second);
  lookedAt_.erase(known);
  return bytes;
}

std::optional<std::vector<uint8_t>> DeletedTreeRecovery::take(uint16_t cluster) {
  if (!used_.claim(cluster)) return std::nullopt;
  // The cluster must have been looked at before: without kept bytes the result is empty although
  // the claim stands.
  return keptBytes(cluster);
}

bool DeletedTreeRecovery::readTakenCluster(uint16_t cluster, std::vector<uint8_t>& bytes) {
  if (auto kept = keptBytes(cluster)) {
    bytes = std::move(*kept);
    return !bytes.empty();
  }
  bytes.assign(clusterBytes_, 0);
  return walk_.readCluster(cluster, bytes);
}

void DeletedTreeRecovery::addLine(RecoveryOutcome outcome, const std::vector<EntryName>& path,
                                  const EntryName& name, bool directory, uint32_t written,
                                  uint32_t size) {
  RecoveryLine line{outcome, path, directory, written, size};
  line.path.push_back(name);
  lines_.push_back(std::move(line));
}

}  // namespace flopex
