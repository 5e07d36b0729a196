#include "core/image_manifest.h"

#include <algorithm>

#include "core/directory_entry.h"
#include "core/image_file.h"
#include "core/plain_sectors.h"
#include "platform/charset.h"

namespace flopex {

namespace {

constexpr size_t kReadBytes = 1 << 16;

// The digest of the image file read whole; none where a read fails.
std::optional<std::string> fileSha256(ImageFile& image) {
  if (!image.ok()) return std::nullopt;
  ContentDigests digest(kSha256Only);
  std::vector<uint8_t> buffer(kReadBytes);
  for (;;) {
    const int32_t got = image.readUpTo(buffer);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    digest.add(std::span(buffer).first(static_cast<size_t>(got)));
  }
  return digest.finish().sha256;
}

// The first volume label of a root directory, trailing blanks dropped.
std::optional<std::string> rootLabel(const std::vector<uint8_t>& root, CodePage page) {
  const ByteView view(root);
  for (size_t i = 0; view.has(i * kDirectoryEntryBytes, kDirectoryEntryBytes); ++i) {
    const DirectoryEntry entry = DirectoryEntry::at(view, i);
    if (entry.firstByte() == 0x00) break;
    if (entry.firstByte() == 0xE5 || entry.isLongNameFragment() || !entry.isVolumeLabel()) continue;
    std::string label = entry.label();
    label.erase(label.find_last_not_of(' ') + 1);
    return dosToHost(label, page, HostCharset::Utf8);
  }
  return std::nullopt;
}

uint32_t rootFirstSector(const DiskGeometry& g) {
  return g.reservedSectors + uint32_t{g.fatCount} * g.sectorsPerFat;
}

}  // namespace

void ImageManifest::beginImage(RunState& run, const std::string& name, FormatCode code) {
  const DiskGeometry& g = run.layout.geometry;
  geometry_ = g;
  damaged_.clear();
  recorder_.reset();
  ImageRecord record;
  record.image = name;
  record.format = code;
  record.formatName = std::string(run.registry.formatName(code));
  record.disk = std::string(diskTypeName(run.imageDiskType));
  const CodePage page = run.console.chinese() ? CodePage::Gbk : CodePage::Cp437;
  ImageFile image(run.host.images, name);
  if (image.ok()) {
    record.size = static_cast<uint64_t>(std::max<int32_t>(0, image.size()));
    record.sha256 = fileSha256(image);
    PlainSectors plain(run.registry.handler(code), run.readerContext(), run.layout, image.handle());
    if (plain.plan()) {
      record.sectorBytes = plain.sectorBytes();
      record.sectors = plain.sectorCount();
      // The root's sectors are kept as they pass, for the label.
      const uint32_t rootFirst = rootFirstSector(g);
      const uint32_t rootEnd = rootFirst + g.rootSectors();
      std::vector<uint8_t> root;
      uint32_t sector = 0;
      ContentDigests digest(kSha256Only);
      const auto take = [&](std::span<const uint8_t> bytes) {
        digest.add(bytes);
        for (size_t at = 0; at + plain.sectorBytes() <= bytes.size(); at += plain.sectorBytes(), ++sector) {
          if (sector >= rootFirst && sector < rootEnd) {
            root.insert(root.end(), bytes.begin() + at, bytes.begin() + at + plain.sectorBytes());
          }
        }
        return true;
      };
      // Every sector is read, so that every damaged one is known; the
      // digest is of what /R writes, which without /G is nothing when a
      // sector cannot be read.
      plain.readAll(true, take, &damaged_);
      const std::string rawSha256 = digest.finish().sha256;
      if (damaged_.empty() || run.options.ignoreErrors) record.rawSha256 = rawSha256;
      record.label = rootLabel(root, page);
    }
  }
  sectorBytes_ = record.sectorBytes != 0 ? record.sectorBytes : g.bytesPerSector;
  record.clusterBytes = uint32_t{g.sectorsPerCluster} * g.bytesPerSector;
  if (g.sectorsPerCluster != 0 && g.totalSectors > g.firstDataSector) {
    record.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
  }
  writer_->image(record);
}

WalkReport& ImageManifest::walkReport(RunState& run, std::optional<std::string> target) {
  RecorderSetting setting;
  setting.sectorBytes = sectorBytes_;
  setting.sectorsPerCluster = std::max<uint32_t>(1, geometry_.sectorsPerCluster);
  setting.damagedSectors = damaged_;
  setting.diskPage = run.console.chinese() ? CodePage::Gbk : CodePage::Cp437;
  setting.hostCharset = run.host.locale.hostCharset();
  setting.target = std::move(target);
  recorder_.emplace(std::move(setting), run.host.paths);
  return *recorder_;
}

uint32_t ImageManifest::damagedSystemAreas() const {
  const uint32_t fatFirst = geometry_.reservedSectors;
  const uint32_t rootFirst = rootFirstSector(geometry_);
  const uint32_t dataFirst = rootFirst + geometry_.rootSectors();
  const auto holds = [&](uint32_t first, uint32_t end) {
    return std::any_of(damaged_.begin(), damaged_.end(),
                       [&](uint32_t s) { return s >= first && s < end; });
  };
  return uint32_t{holds(0, fatFirst)} + uint32_t{holds(fatFirst, rootFirst)} +
         uint32_t{holds(rootFirst, dataFirst)};
}

void ImageManifest::endImage(const std::string& name, const TextPair& result, uint32_t datesNotSet) {
  ResultRecord record;
  record.image = name;
  record.damaged = damagedSystemAreas();
  if (recorder_) {
    for (const EntryRecord& entry : recorder_->records()) {
      writer_->entry(entry);
      if (!entry.damagedSectors.empty()) ++record.damaged;
    }
  }
  recorder_.reset();
  std::string message = dosToHost(result.english, CodePage::Cp437, HostCharset::Utf8);
  message.erase(0, message.find_first_not_of(' '));
  record.result = message;
  record.datesNotSet = datesNotSet;
  writer_->result(record);
}

}  // namespace flopex
