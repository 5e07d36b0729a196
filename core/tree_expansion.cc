#include "core/tree_expansion.h"

#include <algorithm>
#include <bitset>
#include <optional>
#include <vector>

#include "core/catalogue_target.h"
#include "core/deleted_entries.h"
#include "core/deleted_tree_recovery.h"
#include "core/directory_entry.h"
#include "core/fat_chain.h"
#include "core/held_directory.h"
#include "core/system_area_damage.h"
#include "core/used_clusters.h"
#include "core/volume_label.h"
#include "core/windows_names.h"
#include "core/console_interaction.h"
#include "dos/dos_names.h"
#include "dos/runtime_error.h"
#include "platform/target_tree.h"

namespace flopex {

namespace {

// What /G writes for a sector that cannot be read: the filler of sectors
// a container does not store.
constexpr uint8_t kUnreadableFiller = 0xF6;

// The walk's place in the tree: the name of an entry stands at the end of
// the path while the entry is written.
class PathStep {
 public:
  PathStep(EntryPath& path, const EntryName& name) : path_(path) { path_.push_back(name); }
  ~PathStep() { path_.pop_back(); }
  PathStep(const PathStep&) = delete;
  PathStep& operator=(const PathStep&) = delete;

 private:
  EntryPath& path_;
};

// The sectors a cluster is made of, each as long as the image delivers
// them: 0 where the cluster is no such run (its size wrapped at 16 bits,
// or its sectors are not the image's), and it then answers as one.
uint32_t wholeSectors(const DiskImage& image, const ImageTables& tables) {
  const DiskGeometry& g = image.layout().geometry;
  const uint32_t bytes = uint32_t{g.sectorsPerCluster} * g.bytesPerSector;
  const bool run = g.bytesPerSector == image.sectorBytes() && bytes == tables.clusterBytes &&
                   bytes <= tables.clusterReadBytes;
  return run ? g.sectorsPerCluster : 0;
}

// One call of expandImage: the image, the walk's shared error and the
// buffers of the walk. With /U it runs the recovery of each directory's
// deleted entries after the directory's live ones.
class TreeExpansion : private RecoveryWalk {
 public:
  // `host` is the run's, or a catalogue's that keeps nothing; `report`
  // hears of every entry where a manifest is written.
  TreeExpansion(RunState& run, HostServices host, DiskImage& image, const ImageTables& tables,
                WalkReport* report)
      : run_(run),
        host_(host),
        report_(report),
        image_(image),
        tables_(tables),
        chain_(image.layout().geometry, tables),
        cluster_(tables.clusterReadBytes),
        output_(kOutputBufferBytes),
        usedClusters_(chain_.dataBytes() / clusterBytes()),
        recovery_(*this, host.tree, chain_, usedClusters_, clusterBytes(), report),
        sectors_(wholeSectors(image, tables)),
        soundness_(std::max<uint32_t>(1, sectors_)),
        soundnessBytes_(size_t{sectors_} * image.sectorBytes()) {}

  ExpandResult walkRoot(Handle target);
  uint32_t undatedEntries() const { return undatedEntries_; }
  DamageReport& damage() { return damage_; }
  const std::vector<RecoveryLine>& recoveryLines() const { return recovery_.lines(); }

 private:
  const DiskGeometry& geometry() const { return image_.layout().geometry; }
  uint16_t clusterBytes() const { return tables_.clusterBytes; }
  bool ignoreErrors() const { return run_.options.ignoreErrors; }
  // After an entry: true when the walk must end now.
  bool stopAfterEntry() override;
  // The names of one directory's entries (/W).
  WindowsNames directoryNames() const override;
  bool recovering() const { return run_.options.recoverDeleted; }
  // With /U: the deleted entries of a directory whose live entries are done.
  void recoverDeleted(Handle directory, WindowsNames& names, const DeletedEntryFinder& deleted,
                      int depth);

  // What the recovery of deleted entries asks of the walk.
  bool readCluster(uint16_t cluster, std::span<uint8_t> into) override;
  Opened openSubdirectory(Handle parent, const EntryName& name, int depth) override;
  void finishDirectory(Handle directory, const DirectoryEntry& entry) override;
  bool writeFile(Handle directory, const DirectoryEntry& entry, const EntryName& name,
                 std::span<const uint8_t> data) override;

  void walkEntry(Handle directory, DirectoryEntry entry, const EntryName& name, int depth);
  // Both answer whether the directory or file was written (entered or made,
  // created).
  bool walkDirectory(Handle parent, const DirectoryEntry& entry, const EntryName& name, int depth);
  void scanDirectoryChain(Handle directory, uint16_t cluster, int depth);
  bool writeImageFile(Handle directory, const DirectoryEntry& entry, const EntryName& name);
  // The file of `bytes` bytes created for writing, once the free space,
  // the size and the overwrite question allow; no handle when not.
  Opened openOutputFile(Handle directory, const EntryName& name, uint32_t bytes);
  // Dates the written file, gives it its attributes and closes it.
  void finishOutputFile(Handle file, const DirectoryEntry& entry);
  bool copyFileData(Handle file, const DirectoryEntry& entry);
  // The next cluster of the file being written, into the cluster buffer;
  // the cluster moves on to its successor. False when the file ends here
  // (it is then closed).
  bool readFileCluster(Handle file, uint16_t& cluster);
  // Appends the first chunk bytes of the cluster buffer to the output,
  // writing the output out first where it would overflow; false when that
  // write fails (the file is then closed).
  bool appendChunk(Handle file, const std::string& name, uint32_t chunk);
  bool flushOutput(Handle file);
  void closeOutput(Handle file, const std::string& name);
  // Reads the cluster into the cluster buffer and moves to its successor;
  // names the entry at the end of the path where a sector of it is unsound.
  void nextCluster(uint16_t& cluster, bool directory);
  // The cluster's bytes and each sector's soundness; false when a sector
  // could not be read. With /G such sectors are then F6h.
  bool readClusterSectors(const ClusterPlace& place);
  // Names the entry for the unsound sectors of the cluster read last.
  void noteUnsoundSectors(uint16_t firstSector, bool directory);
  // With /G, names the entry whose chain is broken; without /G the walk
  // ends with the image's failure, which says so.
  void noteBrokenChain(bool directory);
  // The boot sector, the FAT and the root directory, before the walk.
  void noteSystemAreas();

  RunState& run_;
  HostServices host_;
  WalkReport* report_;
  DiskImage& image_;
  const ImageTables& tables_;
  FatChain chain_;
  // The cluster read last. With /G a cluster that cannot be read is
  // written as what this holds after the failed read.
  std::vector<uint8_t> cluster_;
  std::vector<uint8_t> output_;
  size_t outputFill_ = 0;
  ExpandResult walkError_ = ExpandResult::ExpandOk;
  // Entries written whose date, time or read-only bit could not be set.
  uint32_t undatedEntries_ = 0;
  // Clusters used by the files and directories of this image: a
  // directory that contains itself or an ancestor, or a file that meets a
  // cluster of an earlier file or directory, ends there.
  UsedClusters usedClusters_;
  // Clusters of the file being written: a chain that loops ends there.
  std::bitset<4096> fileClusters_;
  // The data cluster readFileCluster took last, by its first sector, and
  // whether it was read; none for a stand-in.
  struct TakenCluster {
    uint16_t firstSector;
    bool read;
  };
  std::optional<TakenCluster> takenCluster_;
  // The names from the target down to the directory being walked, and
  // the file being written.
  EntryPath path_;
  DeletedTreeRecovery recovery_;
  // The sectors of a cluster (0: it answers as one) and how sound each of
  // the cluster read last is; soundnessBytes_ takes the per-sector call's
  // bytes, as the cluster's own come from the cluster read.
  uint32_t sectors_;
  std::vector<SectorSoundness> soundness_;
  std::vector<uint8_t> soundnessBytes_;
  DamageReport damage_;
};

bool TreeExpansion::readClusterSectors(const ClusterPlace& place) {
  const bool read = image_.readCluster(place, cluster_);
  if (sectors_ == 0) {
    soundness_[0] = read ? SectorSoundness::Stored : SectorSoundness::NoData;
    return read;
  }
  // The bytes stay those of the cluster read, which keeps each format's
  // own way of finding a cluster; the per-sector call tells how sound its
  // sectors are.
  image_.readSectors(place.firstSector, soundnessBytes_, soundness_);
  if (read) {
    // Delivered whole: a sector is unsound only where the image marks it.
    for (SectorSoundness& soundness : soundness_) {
      if (!delivered(soundness)) soundness = SectorSoundness::Stored;
    }
    return true;
  }
  if (!ignoreErrors()) return false;
  // Read alone, each sector gives its own answer: a cut image still gives
  // the sectors before its end, and only what cannot be read is F6h.
  const uint32_t sectorBytes = image_.sectorBytes();
  for (uint32_t k = 0; k < sectors_; ++k) {
    const auto sector = std::span(cluster_).subspan(size_t{k} * sectorBytes, sectorBytes);
    if (!image_.readSectors(uint32_t{place.firstSector} + k, sector,
                            std::span(soundness_).subspan(k, 1))) {
      std::fill(sector.begin(), sector.end(), kUnreadableFiller);
    }
  }
  return false;
}

void TreeExpansion::noteUnsoundSectors(uint16_t firstSector, bool directory) {
  for (uint32_t k = 0; k < soundness_.size(); ++k) {
    const SectorSoundness soundness = soundness_[k];
    // A sector that cannot be read is damage that /G writes past; without
    // /G the walk ends at it with the image's failure.
    const bool unread = !delivered(soundness) && ignoreErrors();
    if (soundness == SectorSoundness::ReadWithError || unread) {
      damage_.unsoundSector(path_, directory, uint32_t{firstSector} + k);
    }
  }
}

void TreeExpansion::noteBrokenChain(bool directory) {
  if (ignoreErrors()) damage_.brokenChain(path_, directory);
}

void TreeExpansion::noteSystemAreas() {
  const SoundSectorReader read = [this](uint32_t first, std::span<uint8_t> dest,
                                        std::span<SectorSoundness> soundness) {
    return image_.readSectors(first, dest, soundness);
  };
  noteSystemAreaDamage(geometry(), SystemAreaBytes{tables_.fatBytes, tables_.rootBytes},
                       image_.sectorBytes(), read, damage_);
}

void TreeExpansion::nextCluster(uint16_t& cluster, bool directory) {
  bool read = false;
  if (chain_.isDataCluster(cluster)) {
    const ClusterPlace place = chain_.place(cluster);
    read = readClusterSectors(place);
    noteUnsoundSectors(place.firstSector, directory);
    cluster = chain_.successor(cluster);
  } else {
    cluster = kNoCluster;
  }
  if (!read) walkError_ = ExpandResult::ImageBad;
}

bool TreeExpansion::stopAfterEntry() {
  if (walkError_ == ExpandResult::ExpandOk) return false;
  if (!ignoreErrors()) return true;
  walkError_ = ExpandResult::ExpandOk;
  return false;
}

WindowsNames TreeExpansion::directoryNames() const {
  return WindowsNames(run_.options.windowsNames, run_.options.diskPage, host_.locale,
                      report_ != nullptr);
}

ExpandResult TreeExpansion::walkRoot(Handle target) {
  walkError_ = ExpandResult::ExpandOk;
  noteSystemAreas();
  WindowsNames names = directoryNames();
  const ByteView root(tables_.rootCopy);
  const size_t entries = std::min<size_t>(geometry().rootEntries, tables_.rootBytes / kDirectoryEntryBytes);
  DeletedEntryFinder deleted;
  for (size_t i = 0; i < entries && root.has(i * kDirectoryEntryBytes, kDirectoryEntryBytes); ++i) {
    DirectoryEntry entry = DirectoryEntry::at(root, i);
    const EntryName name = names.nameOf(entry);
    if (recovering()) deleted.offer(entry);
    if (entry.firstByte() == 0x00) break;
    if (isDeletedEntry(entry)) continue;
    walkEntry(target, entry, name, 0);
    if (stopAfterEntry()) return walkError_;
  }
  recoverDeleted(target, names, deleted, 0);
  return walkError_;
}

void TreeExpansion::recoverDeleted(Handle directory, WindowsNames& names,
                                   const DeletedEntryFinder& deleted, int depth) {
  if (recovering()) recovery_.recoverEntries(directory, path_, names, deleted.found(), depth);
}

void TreeExpansion::walkEntry(Handle directory, DirectoryEntry entry, const EntryName& name,
                              int depth) {
  const DirectoryEntry stored = entry;
  entry.restoreE5();
  // Long-name fragments are neither files nor labels.
  if (entry.isLongNameFragment()) return;
  if (entry.isVolumeLabel()) {
    recordVolumeLabel(run_, host_, directory, entry);
    return;
  }
  if (report_ != nullptr) report_->entryBegins(stored, name, false);
  const bool written = entry.isSubdirectory() ? walkDirectory(directory, entry, name, depth + 1)
                                              : writeImageFile(directory, entry, name);
  if (report_ != nullptr) report_->entryEnds(written, std::nullopt);
}

Opened TreeExpansion::openSubdirectory(Handle parent, const EntryName& name, int depth) {
  Opened opened{kNoHandle, DosError::PathNotFound};
  if (depth <= kMaxDirectoryDepth) {
    opened = host_.tree.enterDirectory(parent, name.services);
    if (!opened.ok()) opened = host_.tree.makeDirectory(parent, name.services);
  }
  // Cannot be created: with /G the subdirectory and all below it are skipped.
  if (!opened.ok()) walkError_ = ExpandResult::TargetDirError;
  return opened;
}

void TreeExpansion::finishDirectory(Handle directory, const DirectoryEntry& entry) {
  // Hidden, system and the date once everything inside is written, so
  // that nothing written into it changes them.
  host_.tree.setDirectoryAttributes(directory, entry.attributes());
  if (!host_.tree.setDirectoryTime(directory, entry.time(), entry.date())) ++undatedEntries_;
}

bool TreeExpansion::walkDirectory(Handle parent, const DirectoryEntry& entry, const EntryName& name,
                                  int depth) {
  const HeldDirectory directory(host_.tree, openSubdirectory(parent, name, depth));
  if (!directory.ok()) return false;
  path_.push_back(name);
  scanDirectoryChain(directory.handle(), entry.firstCluster(), depth);
  path_.pop_back();
  finishDirectory(directory.handle(), entry);
  return true;
}

void TreeExpansion::scanDirectoryChain(Handle directory, uint16_t cluster, int depth) {
  std::vector<uint8_t> directoryBuffer(clusterBytes());
  // A long name may run on from one cluster into the next.
  WindowsNames names = directoryNames();
  DeletedEntryFinder deleted;
  while (!FatChain::isEndOfChain(cluster)) {
    if (!chain_.isDataCluster(cluster) || !usedClusters_.claim(cluster)) {
      // A chain into a value that is no data cluster, or into a cluster
      // already used, is damage: the rest of the directory is unreadable.
      walkError_ = ExpandResult::ImageBad;
      noteBrokenChain(true);
      return;
    }
    const uint16_t taken = cluster;
    nextCluster(cluster, true);
    if (report_ != nullptr) {
      report_->clusterTaken(chain_.place(taken).firstSector, clusterBytes(),
                            walkError_ == ExpandResult::ExpandOk);
    }
    // A directory cluster that cannot be read whole ends the directory
    // (with /G too): F6h filler would read as entries.
    if (walkError_ != ExpandResult::ExpandOk) return;
    std::copy_n(cluster_.begin(), directoryBuffer.size(), directoryBuffer.begin());
    const ByteView entries(directoryBuffer);
    for (size_t j = 0; j < directoryBuffer.size() / kDirectoryEntryBytes; ++j) {
      DirectoryEntry entry = DirectoryEntry::at(entries, j);
      const EntryName name = names.nameOf(entry);
      if (recovering()) deleted.offer(entry);
      // A 00h entry ends this cluster only; the chain is still followed.
      if (entry.firstByte() == 0x00) break;
      if (entry.firstByte() == 0x2E || isDeletedEntry(entry)) continue;
      walkEntry(directory, entry, name, depth);
      if (stopAfterEntry()) return;
    }
  }
  recoverDeleted(directory, names, deleted, depth);
}

Opened TreeExpansion::openOutputFile(Handle directory, const EntryName& entryName, uint32_t bytes) {
  const Opened none{kNoHandle, DosError::None};
  // The free-space test comes first, also for files that are then skipped.
  if (freeSpaceOrMost(host_.tree, directory) < static_cast<int32_t>(bytes)) {
    walkError_ = ExpandResult::DiskFull;
    return none;
  }
  // No file is larger than the diskette it came from: such a size is damage.
  if (bytes > chain_.dataBytes()) {
    walkError_ = ExpandResult::ImageBad;
    return none;
  }
  const TargetName& name = entryName.services;
  OverwritePolicy policy{run_.options.overwriteAll, run_.options.onlyNewFiles};
  if (!askOverwrite(host_, run_.console, directory, name, policy, entryName.longName)) {
    return none;
  }
  const Opened file = host_.files.createFile(directory, name);
  if (!file.ok()) {
    // Write protection is told apart; any other failed create (a name that
    // may not be created, a directory or link in its place) is a write error.
    walkError_ = file.error == DosError::WriteProtected ? ExpandResult::WriteProtected
                                                        : ExpandResult::DiskWriteError;
  }
  return file;
}

void TreeExpansion::finishOutputFile(Handle file, const DirectoryEntry& entry) {
  // Not fatal, as the bytes are all written, but counted: both are tried.
  const bool dated = host_.files.setFileTime(file, entry.time(), entry.date());
  const bool attributesSet = host_.files.setFileAttributes(file, entry.attributes());
  if (!dated || !attributesSet) ++undatedEntries_;
  closeOutput(file, entry.dosName());
}

bool TreeExpansion::writeImageFile(Handle directory, const DirectoryEntry& entry,
                                   const EntryName& entryName) {
  const PathStep step(path_, entryName);
  // A size that no chain of the diskette can hold is damage of the entry:
  // the file is not written (below), and it is named.
  if (entry.size() > chain_.dataBytes()) noteBrokenChain(false);
  const Opened file = openOutputFile(directory, entryName, entry.size());
  if (!file.ok()) return false;
  if (!copyFileData(file.handle, entry)) return true;
  finishOutputFile(file.handle, entry);
  return true;
}

bool TreeExpansion::writeFile(Handle directory, const DirectoryEntry& entry, const EntryName& name,
                              std::span<const uint8_t> data) {
  const Opened file = openOutputFile(directory, name, static_cast<uint32_t>(data.size()));
  if (!file.ok()) return false;
  // As for live files, DOS sees writes of the output buffer's size.
  for (size_t done = 0; done < data.size(); done += kOutputBufferBytes) {
    const size_t chunk = std::min(kOutputBufferBytes, data.size() - done);
    if (!host_.files.write(file.handle, data.subspan(done, chunk))) {
      closeOutput(file.handle, entry.dosName());
      walkError_ = ExpandResult::DiskWriteError;
      return false;
    }
  }
  finishOutputFile(file.handle, entry);
  return true;
}

bool TreeExpansion::readCluster(uint16_t cluster, std::span<uint8_t> into) {
  if (!chain_.isDataCluster(cluster) || into.size() > cluster_.size()) return false;
  if (!image_.readCluster(chain_.place(cluster), cluster_)) return false;
  std::copy_n(cluster_.begin(), into.size(), into.begin());
  return true;
}

bool TreeExpansion::flushOutput(Handle file) {
  const bool written = host_.files.write(file, std::span(output_).first(outputFill_));
  outputFill_ = 0;
  return written;
}

void TreeExpansion::closeOutput(Handle file, const std::string& name) {
  if (!host_.files.closeFile(file)) throw RuntimeError(kRuntimeDiskWriteError, "close " + name);
}

bool TreeExpansion::readFileCluster(Handle file, uint16_t& cluster) {
  if (chain_.isDataCluster(cluster) && fileClusters_.test(cluster)) cluster = kNoCluster;
  const bool ownCluster = chain_.isDataCluster(cluster);
  const uint16_t taken = cluster;
  bool endsFile = false;
  if (ownCluster && !usedClusters_.claim(cluster)) {
    // A cluster of an earlier file or directory ends the file with what
    // it gathered, with /G as well.
    walkError_ = ExpandResult::ImageBad;
    endsFile = true;
    noteBrokenChain(false);
  } else if (ownCluster) {
    fileClusters_.set(cluster);
    nextCluster(cluster, false);
  } else {
    // A loop, a value that is no data cluster, or an end before the size.
    noteBrokenChain(false);
    nextCluster(cluster, false);
    // Nothing of the diskette stands behind this cluster: with /G it is
    // written only while the data area's worth is not yet used up.
    endsFile = ignoreErrors() && !usedClusters_.takeStandIn();
  }
  const bool read = walkError_ == ExpandResult::ExpandOk;
  // The manifest hears of the cluster and of whether its bytes are taken.
  takenCluster_ = ownCluster ? std::optional<TakenCluster>({chain_.place(taken).firstSector, read})
                             : std::nullopt;
  if (read) return true;
  if (!ignoreErrors() || endsFile) {
    // The cluster that ends the file is named in the report, though none
    // of its bytes are written.
    if (report_ != nullptr && ownCluster) report_->clusterTaken(takenCluster_->firstSector, 0, false);
    // What was gathered stays in the file; the file is not dated.
    flushOutput(file);
    host_.files.closeFile(file);
    return false;
  }
  // With /G the cluster buffer stands in: F6h for each sector of the
  // file's own cluster that cannot be read, or, past the chain's end,
  // what the buffer held.
  walkError_ = ExpandResult::ExpandOk;
  return true;
}

bool TreeExpansion::appendChunk(Handle file, const std::string& name, uint32_t chunk) {
  if (outputFill_ + chunk > output_.size() && !flushOutput(file)) {
    closeOutput(file, name);
    walkError_ = ExpandResult::DiskWriteError;
    return false;
  }
  std::copy_n(cluster_.begin(), chunk, output_.begin() + outputFill_);
  if (report_ != nullptr) {
    if (takenCluster_) report_->clusterTaken(takenCluster_->firstSector, chunk, takenCluster_->read);
    report_->bytesWritten(std::span(output_).subspan(outputFill_, chunk));
  }
  outputFill_ += chunk;
  return true;
}

bool TreeExpansion::copyFileData(Handle file, const DirectoryEntry& entry) {
  const std::string name = entry.dosName();
  uint32_t remaining = entry.size();
  if (remaining == 0) return true;
  fileClusters_.reset();
  uint16_t cluster = entry.firstCluster();
  outputFill_ = 0;
  while (remaining > 0) {
    if (!readFileCluster(file, cluster)) return false;
    const uint32_t chunk = std::min<uint32_t>(remaining, clusterBytes());
    if (!appendChunk(file, name, chunk)) return false;
    remaining -= chunk;
  }
  if (!flushOutput(file)) {
    closeOutput(file, name);
    walkError_ = ExpandResult::DiskWriteError;
    return false;
  }
  return true;
}

// A geometry the walk can work with: no size that is 0.
bool geometryUsable(const DiskGeometry& g, const ImageTables& tables) {
  return g.bytesPerSector != 0 && g.sectorsPerCluster != 0 && tables.clusterBytes != 0 &&
         tables.clusterBytes <= kOutputBufferBytes && tables.clusterReadBytes >= tables.clusterBytes;
}

ExpansionOutcome expandFrame(RunState& run, HostServices host, DiskImage& image,
                             const ImageTables& tables, const std::string& imageName,
                             const std::string& targetPath, WalkReport* report) {
  ExpansionOutcome outcome;
  {
    const HeldDirectory target(host.tree, host.tree.openDirectory(driveRootAsDirectory(targetPath)));
    if (!target.ok()) return {ExpandResult::TargetDirError};
    TreeExpansion expansion(run, host, image, tables, report);
    outcome.result = expansion.walkRoot(target.handle());
    outcome.undatedEntries = expansion.undatedEntries();
    outcome.recoveryLines = expansion.recoveryLines();
    outcome.damage = std::move(expansion.damage());
  }
  if (!image.file().close()) throw RuntimeError(kRuntimeFileNotOpen, "close " + imageName);
  return outcome;
}

}  // namespace

ExpansionOutcome expandImage(RunState& run, DiskImage& image, const std::string& imageName,
                             const std::string& target, WalkReport* report) {
  const ImageTables* tables = image.tables();
  if (tables == nullptr || !geometryUsable(image.layout().geometry, *tables)) return {};
  return expandFrame(run, run.host, image, *tables, imageName, target, report);
}

ExpansionOutcome catalogueTree(RunState& run, DiskImage& image, const std::string& imageName,
                               WalkReport& report) {
  const ImageTables* tables = image.tables();
  if (tables == nullptr || !geometryUsable(image.layout().geometry, *tables)) return {};
  CatalogueTarget catalogue;
  const HostServices host(run.host.images, catalogue, catalogue, run.host.outputs, run.host.paths,
                          run.host.console, run.host.locale);
  return expandFrame(run, host, image, *tables, imageName, "", &report);
}

}  // namespace flopex
