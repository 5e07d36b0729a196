#include "core/image_manifest.h"

#include <algorithm>

#include "core/background_digests.h"
#include "core/directory_entry.h"
#include "core/image_file.h"
#include "core/plain_sectors.h"
#include "dos/charset.h"

namespace flopex {

namespace {

constexpr size_t kReadBytes = 1 << 16;

// Adds the first `limit` bytes of a file (all of it without a limit),
// read from its start, to a digest; false where a read fails.
bool addFileStart(ImageFiles& files, const std::string& name, std::optional<uint64_t> limit,
                  ContentDigests& digest) {
  ImageFile file(files, name);
  if (!file.ok()) return false;
  std::vector<uint8_t> buffer(kReadBytes);
  uint64_t done = 0;
  while (!limit || done < *limit) {
    const size_t want = limit ? std::min<uint64_t>(buffer.size(), *limit - done) : buffer.size();
    const int32_t got = file.readUpTo(std::span(buffer).first(want));
    if (got < 0) return false;
    if (got == 0) break;
    digest.add(std::span(buffer).first(static_cast<size_t>(got)));
    done += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

// The image file read beside its plain image, chunk for chunk. While the
// two are the same bytes (a raw image) only the file is hashed: the plain
// image's digest is then the file's, or that of the file's first bytes.
// The file is hashed on a thread of its own while the walk goes on.
class ImageManifest::SideBySide {
 public:
  SideBySide(ImageFiles& files, const std::string& name)
      : files_(files), name_(name), file_(files, name) {}

  // One chunk of the plain image, in order.
  void plainChunk(std::span<const uint8_t> bytes) {
    plainBytes_ += bytes.size();
    if (!same_) {
      plainDigest_.add(bytes);
      return;
    }
    buffer_.resize(bytes.size());
    const int32_t got = fileFailed_ ? -1 : file_.readUpTo(buffer_);
    if (got < 0) {
      fileFailed_ = true;
    } else {
      fileDigest_.add(std::span(buffer_).first(static_cast<size_t>(got)));
      fileBytes_ += static_cast<uint64_t>(got);
    }
    if (got == static_cast<int32_t>(bytes.size()) &&
        std::equal(bytes.begin(), bytes.end(), buffer_.begin()))
      return;
    // They part here: the plain image's digest starts from what came before.
    same_ = false;
    prefixDigest(plainBytes_ - bytes.size());
    plainDigest_.add(bytes);
  }

  std::optional<std::string> fileSha256() {
    finishFile();
    if (fileFailed_) return std::nullopt;
    return fileSha256_;
  }
  std::string plainSha256() {
    finishFile();
    if (same_ && fileBytes_ == plainBytes_ && !fileFailed_) return fileSha256_;
    // The plain image is the file's first bytes only.
    if (same_) {
      same_ = false;
      prefixDigest(plainBytes_);
    }
    return plainDigest_.finish().sha256;
  }

 private:
  void finishFile() {
    if (fileDone_) return;
    fileDone_ = true;
    buffer_.resize(kReadBytes);
    while (!fileFailed_) {
      const int32_t got = file_.readUpTo(buffer_);
      if (got < 0) fileFailed_ = true;
      if (got <= 0) break;
      fileDigest_.add(std::span(buffer_).first(static_cast<size_t>(got)));
      fileBytes_ += static_cast<uint64_t>(got);
    }
    fileDigest_.finish(0);
    fileSha256_ = fileDigest_.wait().front().second.sha256;
  }
  // The file read a moment ago gave these bytes; if it now gives fewer,
  // the digest is of what it gives.
  void prefixDigest(uint64_t bytes) {
    if (bytes != 0) addFileStart(files_, name_, bytes, plainDigest_);
  }

  ImageFiles& files_;
  std::string name_;
  ImageFile file_;
  BackgroundDigests fileDigest_{kSha256Only};
  ContentDigests plainDigest_{kSha256Only};
  std::vector<uint8_t> buffer_;
  std::string fileSha256_;
  uint64_t fileBytes_ = 0;
  uint64_t plainBytes_ = 0;
  bool same_ = true;
  bool fileFailed_ = false;
  bool fileDone_ = false;
};

namespace {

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

// The code page the diskette's names are read in, as the walk reads them.
CodePage diskPage(const RunState& run) { return run.options.diskPage; }

uint32_t rootFirstSector(const DiskGeometry& g) {
  return g.reservedSectors + uint32_t{g.fatCount} * g.sectorsPerFat;
}

}  // namespace

ImageManifest::ImageManifest(std::unique_ptr<ManifestWriter> writer) : writer_(std::move(writer)) {}
ImageManifest::~ImageManifest() = default;

void ImageManifest::beginImage(RunState& run, const std::string& name, DiskImage& disk) {
  writePendingImage();  // an image before that ended without a result
  const DiskGeometry& g = disk.layout().geometry;
  const FormatCode code = disk.code();
  geometry_ = g;
  damaged_.clear();
  recorder_.reset();
  ImageRecord record;
  record.image = name;
  record.format = code;
  record.formatName = std::string(run.registry.formatName(code));
  record.disk = std::string(diskTypeName(disk.diskType()));
  ImageFile image(run.host.images, name);
  if (image.ok()) {
    record.size = static_cast<uint64_t>(std::max<int32_t>(0, image.size()));
    PlainSectors plain(disk);
    if (plain.plan()) {
      record.sectorBytes = plain.sectorBytes();
      record.sectors = plain.sectorCount();
      // The root's sectors are kept as they pass, for the label.
      const uint32_t rootFirst = rootFirstSector(g);
      const uint32_t rootEnd = rootFirst + g.rootSectors();
      std::vector<uint8_t> root;
      uint32_t sector = 0;
      side_ = std::make_unique<SideBySide>(run.host.images, name);
      const auto take = [&](std::span<const uint8_t> bytes) {
        side_->plainChunk(bytes);
        for (size_t at = 0; at + plain.sectorBytes() <= bytes.size();
             at += plain.sectorBytes(), ++sector) {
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
      // The digests come in once the walk is done.
      rawWanted_ = damaged_.empty() || run.options.ignoreErrors;
      record.label = rootLabel(root, diskPage(run));
    } else {
      ContentDigests digest(kSha256Only);
      if (addFileStart(run.host.images, name, std::nullopt, digest))
        record.sha256 = digest.finish().sha256;
    }
  }
  sectorBytes_ = record.sectorBytes != 0 ? record.sectorBytes : g.bytesPerSector;
  record.clusterBytes = uint32_t{g.sectorsPerCluster} * g.bytesPerSector;
  if (g.sectorsPerCluster != 0 && g.totalSectors > g.firstDataSector) {
    record.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
  }
  pending_ = std::move(record);
}

void ImageManifest::writePendingImage() {
  if (!pending_) return;
  if (side_) {
    pending_->sha256 = side_->fileSha256();
    const std::string rawSha256 = side_->plainSha256();
    if (rawWanted_) pending_->rawSha256 = rawSha256;
  }
  side_.reset();
  writer_->image(*pending_);
  pending_.reset();
}

void ImageManifest::finish() {
  writePendingImage();
  writer_->finish();
}

WalkReport& ImageManifest::walkReport(RunState& run, std::optional<std::string> target) {
  RecorderSetting setting;
  setting.sectorBytes = sectorBytes_;
  setting.sectorsPerCluster = std::max<uint32_t>(1, geometry_.sectorsPerCluster);
  setting.damagedSectors = damaged_;
  setting.diskPage = diskPage(run);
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

void ImageManifest::endImage(const std::string& name, const TextPair& result, uint32_t datesNotSet,
                             const DamageReport* damage) {
  writePendingImage();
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
  if (damage != nullptr) record.damaged = static_cast<uint32_t>(damage->places().size());
  std::string message = dosToHost(result.english, CodePage::Cp437, HostCharset::Utf8);
  message.erase(0, message.find_first_not_of(' '));
  record.result = message;
  record.datesNotSet = datesNotSet;
  writer_->result(record);
}

}  // namespace flopex
