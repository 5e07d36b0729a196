#pragma once
// Makes the manifest's records of one image's files and directories from
// what its walk reports: the path of each, its byte runs in the plain
// image from the clusters taken, its digests from the bytes written, the
// damaged sectors among its clusters, and the host path written.

#include <optional>
#include <string>
#include <vector>

#include "core/background_digests.h"
#include "core/manifest_record.h"
#include "core/walk_report.h"
#include "dos/charset.h"
#include "platform/host_paths.h"

namespace flopex {

struct RecorderSetting {
  uint32_t sectorBytes = 512;  // of the plain image
  uint32_t sectorsPerCluster = 1;
  std::vector<uint32_t> damagedSectors;  // of the plain image, ascending
  CodePage diskPage = CodePage::Cp437;
  HostCharset hostCharset = HostCharset::Utf8;
  // The target directory written into, as the program names it; none for
  // a catalogue, which writes nothing.
  std::optional<std::string> target;
};

class EntryRecorder : public WalkReport {
 public:
  // The target's host path is asked for once; the entries' host names are
  // joined to it.
  EntryRecorder(RecorderSetting setting, HostPaths& paths);

  void entryBegins(const DirectoryEntry& stored, const EntryName& name, bool deleted) override;
  void clusterTaken(uint32_t firstSector, uint32_t bytes, bool read) override;
  void bytesWritten(std::span<const uint8_t> bytes) override;
  void entryEnds(bool written, std::optional<Recovery> recovered) override;

  // The records in walk order (a directory before what it holds), once
  // every file's digests are in.
  const std::vector<EntryRecord>& records();

 private:
  struct OpenEntry {
    size_t record;    // index in records_
    uint64_t offset;  // the entry's bytes taken so far
  };

  RecorderSetting setting_;
  std::optional<std::string> hostTarget_;
  char hostSeparator_;
  BackgroundDigests digests_;  // of the files, by record
  std::vector<EntryRecord> records_;
  std::vector<OpenEntry> open_;
  std::vector<std::string> pathParts_;  // UTF-8, for the record's path
  std::vector<std::string> hostParts_;  // as the host names them
};

}  // namespace flopex
