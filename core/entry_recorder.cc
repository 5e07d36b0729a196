/*
 * Builds one record per directory entry while that entry is open. entryBegins() adds the record
 * and pushes it on open_, clusterTaken() and bytesWritten() add to the innermost open entry, and
 * entryEnds() completes and pops it. Both path lists grow and shrink with that stack, so each
 * begin needs its own end, after those of the entries nested in it. records() waits for the
 * digests before it hands the list out.
 */
#include "core/entry_recorder.h"

#include <algorithm>

#include "dos/long_name_text.h"

namespace flopex {

namespace {

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// A long name in UTF-8 whatever it holds: an unpaired surrogate becomes
// U+FFFD rather than losing the name.
std::string longNameText(std::u16string_view name) {
  std::string text;
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      // The pair D83Dh DE00h gives 10000h + F400h + 200h = 1F600h; the extra step of i then passes
      // over the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(text, c);
  }
  return text;
}

// Clusters that follow each other in the plain image form one run.
void addRun(std::vector<ByteRun>& runs, const ByteRun& next) {
  if (!runs.empty()) {
    ByteRun& last = runs.back();
    // Both offsets must go on without a gap. A run of 512 bytes at file offset 0 and image offset
    // 16896 takes in the next one only at 512 and 17408.
    if (last.imageOffset + last.length == next.imageOffset &&
        last.fileOffset + last.length == next.fileOffset) {
      last.length += next.length;
      return;
    }
  }
  runs.push_back(next);
}

}  // namespace

EntryRecorder::EntryRecorder(RecorderSetting setting, HostPaths& paths)
    : setting_(std::move(setting)), hostSeparator_(paths.hostSeparator()) {
  if (setting_.target) hostTarget_ = paths.hostPathText(*setting_.target);
}

void EntryRecorder::entryBegins(const DirectoryEntry& stored, const EntryName& name, bool deleted) {
  // The fields are read from a copy with its E5h restored; shortNameBytes below comes from
  // `stored` and keeps the first byte as it was passed in.
  DirectoryEntry entry = stored;
  entry.restoreE5();
  EntryRecord record;
  record.directory = entry.isSubdirectory();
  pathParts_.push_back(entryHostName(name.services, HostCharset::Utf8));
  hostParts_.push_back(entryHostName(name.services, setting_.hostCharset));
  record.path = joined(pathParts_, '/');
  record.shortName = entryHostName(TargetName(entry.dosName(), setting_.diskPage), HostCharset::Utf8);
  for (size_t i = 0; i < record.shortNameBytes.size(); ++i)
    record.shortNameBytes[i] = stored.byteAt(i);
  if (!name.storedLongName.empty()) record.longName = longNameText(name.storedLongName);
  record.size = entry.size();
  record.time = entry.time();
  record.date = entry.date();
  record.attributes = entry.attributes();
  record.firstCluster = entry.firstCluster();
  record.deleted = deleted;
  records_.push_back(std::move(record));
  // Holds an index, not a pointer, because records_ may move its elements when nested entries are
  // added.
  open_.push_back({records_.size() - 1, 0});
}

void EntryRecorder::clusterTaken(uint32_t firstSector, uint32_t bytes, bool) {
  // Clusters taken while no entry is open belong to no record.
  if (open_.empty()) return;
  OpenEntry& open = open_.back();
  EntryRecord& record = records_[open.record];
  // A cluster none of whose bytes were written forms no run.
  if (bytes != 0)
    addRun(record.byteRuns, {open.offset, uint64_t{firstSector} * setting_.sectorBytes, bytes});
  // A file's offset moves with the bytes written, a directory's here.
  if (record.directory) open.offset += bytes;
  const auto& damaged = setting_.damagedSectors;
  // Checks the whole cluster, even where few or none of its bytes were written. The binary search
  // needs setting_.damagedSectors in ascending order, and the second search keeps a sector from
  // being listed twice.
  for (uint32_t k = 0; k < setting_.sectorsPerCluster; ++k) {
    const uint32_t sector = firstSector + k;
    if (std::binary_search(damaged.begin(), damaged.end(), sector) &&
        std::find(record.damagedSectors.begin(), record.damagedSectors.end(), sector) ==
            record.damagedSectors.end()) {
      record.damagedSectors.push_back(sector);
    }
  }
}

void EntryRecorder::bytesWritten(std::span<const uint8_t> bytes) {
  if (open_.empty()) return;
  digests_.add(bytes);
  // The next cluster's run starts at this offset, so a file's cluster must be reported before its
  // bytes.
  open_.back().offset += bytes.size();
}

void EntryRecorder::entryEnds(bool written, std::optional<Recovery> recovered) {
  if (open_.empty()) return;
  EntryRecord& record = records_[open_.back().record];
  // A file that was not written (skipped, or its create failed) has no
  // bytes to tell of; the others' digests come in with records().
  if (!record.directory) {
    digests_.finish(open_.back().record);
    // Empty digests mark the record as one to be filled in; records() passes over results for
    // unmarked ones.
    if (written) record.digests.emplace();
  }
  std::sort(record.damagedSectors.begin(), record.damagedSectors.end());
  if (record.deleted) record.recovered = recovered;
  if (written && hostTarget_) {
    std::string path = *hostTarget_;
    // A target that already ends in a separator, such as a root directory, does not get a second
    // one.
    if (!path.empty() && path.back() != hostSeparator_) path += hostSeparator_;
    record.written = path + joined(hostParts_, hostSeparator_);
  }
  // Popped last, because the lines above still need the open record and the path parts.
  open_.pop_back();
  pathParts_.pop_back();
  hostParts_.pop_back();
}

const std::vector<EntryRecord>& EntryRecorder::records() {
  for (auto& [record, digests] : digests_.wait()) {
    if (records_[record].digests) records_[record].digests = std::move(digests);
  }
  return records_;
}

}  // namespace flopex
