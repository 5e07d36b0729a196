/*
 * Parses an ImageDisk file into its comment header and a list of recorded tracks. parseImageDisk
 * finds the end of the comment and then lets one TrackReader walk the rest, its position advancing
 * through track header, maps and sector records in file order. The format has no index, so a
 * record that cannot be measured ends the walk. What was read up to there is kept and the disk is
 * marked as cut, whereas a missing signature or comment end yields no image at all.
 */
#include "formats/imagedisk_parser.h"

#include <algorithm>
#include <vector>

#include "core/byte_view.h"
#include "formats/container_limits.h"

namespace flopex {

namespace {

constexpr uint8_t kSignature[kImageDiskSignatureBytes] = {'I', 'M', 'D', ' '};
constexpr size_t kTrackHeaderBytes = 5;
constexpr uint8_t kMostMode = 5;
constexpr uint8_t kCylinderMapFollows = 0x80;
constexpr uint8_t kHeadMapFollows = 0x40;
constexpr uint8_t kSizeTableFollows = 0xFF;
constexpr uint8_t kMostRecordType = 8;

// Answers the index of the end byte itself, so the header stops before it and the tracks start one
// byte later.
std::optional<size_t> commentEnd(std::span<const uint8_t> file) {
  if (!hasImageDiskSignature(file)) return std::nullopt;
  const auto end = std::find(file.begin(), file.end(), kImageDiskCommentEnd);
  if (end == file.end()) return std::nullopt;
  return static_cast<size_t>(end - file.begin());
}

// Record types: 0 no data; odd: the sector's bytes follow; even: one byte
// that fills the sector. 1-2 normal, 3-4 deleted data (normal too), 5-6
// data error, 7-8 deleted data with error.
SectorSoundness soundnessOfRecord(uint8_t type) {
  if (type == 0) return SectorSoundness::NoData;
  return type >= 5 ? SectorSoundness::ReadWithError : SectorSoundness::Stored;
}

// Reads tracks one after another from a shared position. After a failed read the position may lie
// inside a record, so the reader must not be used further.
class TrackReader {
 public:
  TrackReader(ByteView file, size_t at) : in_(file), at_(at) {}
  bool atEnd() const { return at_ >= in_.size(); }
  // Up to the diskette's tracks; false when the file ends inside a record
  // or a record cannot be one.
  bool read(RecordedTrack& track) {
    if (!in_.has(at_, kTrackHeaderBytes)) return false;
    const ByteView head = in_.sub(at_, kTrackHeaderBytes);
    at_ += kTrackHeaderBytes;
    const uint8_t mode = head.u8(0);
    const uint8_t headFlags = head.u8(2);
    const uint8_t count = head.u8(3);
    const uint8_t sizeCode = head.u8(4);
    // The two top bits of the head byte are map flags and the rest is the head number: 81h is head
    // 1 with a cylinder map, while 02h is refused.
    if (mode > kMostMode || (headFlags & 0x3F) > 1) return false;
    track.physicalCylinder = head.u8(1);
    track.physicalHead = headFlags & 1;
    // The maps lie in this order, each present only if announced, and each takeMap moves the
    // position; swapping two calls would read one map as another.
    const auto numbers = takeMap(count);
    const auto cylinders = (headFlags & kCylinderMapFollows) ? takeMap(count) : std::optional<ByteView>();
    const auto heads = (headFlags & kHeadMapFollows) ? takeMap(count) : std::optional<ByteView>();
    const auto sizes = sizeCode == kSizeTableFollows ? takeMap(size_t{count} * 2)
                                                     : std::optional<ByteView>();
    // An absent map and one cut off by the file's end are both empty optionals, so the flags are
    // asked again to tell them apart.
    if (!numbers || ((headFlags & kCylinderMapFollows) && !cylinders) ||
        ((headFlags & kHeadMapFollows) && !heads) || (sizeCode == kSizeTableFollows && !sizes)) {
      return false;
    }
    size_t trackData = 0;
    for (uint8_t k = 0; k < count; ++k) {
      RecordedSector sector;
      sector.physicalCylinder = track.physicalCylinder;
      sector.physicalHead = track.physicalHead;
      // Without a map, the sector's recorded address is taken to be its physical one.
      sector.cylinder = cylinders ? cylinders->u8(k) : track.physicalCylinder;
      sector.head = heads ? heads->u8(k) : track.physicalHead;
      sector.sector = numbers->u8(k);
      // Bytes the record holds; a sector of a size no size code names is
      // read past but not kept.
      const uint32_t recordBytes = sizes ? sizes->u16(size_t{k} * 2) : sectorBytesOfCode(sizeCode);
      // An oversized sector gets 0 bytes here, yet recordBytes keeps its real length so that the
      // record can still be skipped.
      sector.bytes = recordBytes <= kLargestSectorBytes ? recordBytes : 0;
      // The failing sector is not added, but those before it stay in the track.
      if (!readRecord(sector, recordBytes, trackData)) return false;
      track.sectors.push_back(std::move(sector));
    }
    return true;
  }

 private:
  // Moves the position only on success; the map is a view into the file's bytes.
  std::optional<ByteView> takeMap(size_t bytes) {
    if (!in_.has(at_, bytes)) return std::nullopt;
    const ByteView map = in_.sub(at_, bytes);
    at_ += bytes;
    return map;
  }

  bool readRecord(RecordedSector& sector, uint32_t recordBytes, size_t& trackData) {
    if (!in_.has(at_, 1)) return false;
    const uint8_t type = in_.u8(at_++);
    if (type > kMostRecordType) return false;
    // Type 0 is the type byte alone, so it passes even when the sector size is unknown.
    if (type == 0) return true;
    const bool filled = type % 2 == 0;
    // A record of unknown length cannot be passed over.
    if (!filled && recordBytes == 0) return false;
    // For a 512-byte sector, type 1 takes 513 bytes of the file with its type byte, and type 2
    // takes 2.
    const size_t stored = filled ? 1 : recordBytes;
    if (!in_.has(at_, stored)) return false;
    const ByteView bytes = in_.sub(at_, stored);
    at_ += stored;
    // The position has already moved past the record, so a sector dropped for its size or for the
    // track's data limit leaves the next one readable. It stays listed, without data.
    if (sector.bytes == 0 || trackData + sector.bytes > kMostTrackDataBytes) return true;
    trackData += sector.bytes;
    sector.data = filled ? std::vector<uint8_t>(sector.bytes, bytes.u8(0))
                         : std::vector<uint8_t>(bytes.span().begin(), bytes.span().end());
    sector.soundness = soundnessOfRecord(type);
    return true;
  }

  ByteView in_;
  size_t at_;
};

}  // namespace

bool hasImageDiskSignature(std::span<const uint8_t> file) {
  // The length is tested first because std::equal reads four bytes from file without a bound of
  // its own.
  return file.size() >= sizeof kSignature &&
         std::equal(std::begin(kSignature), std::end(kSignature), file.begin());
}

// The whole comment must be in the given bytes; a prefix that stops before the end byte is
// answered with false.
bool looksLikeImageDisk(std::span<const uint8_t> file) { return commentEnd(file).has_value(); }

std::optional<ImageDiskImage> parseImageDisk(std::span<const uint8_t> file) {
  const auto end = commentEnd(file);
  if (!end) return std::nullopt;
  ImageDiskImage image;
  image.header.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(*end));
  TrackReader reader(ByteView(file), *end + 1);
  // Empty tracks do not count towards kMostTracks, but each uses up at least its 5 header bytes,
  // so the loop still ends. Reaching the limit leaves the rest unread without marking the disk as
  // cut.
  while (!reader.atEnd() && image.disk.tracks.size() < kMostTracks) {
    RecordedTrack track;
    const bool whole = reader.read(track);
    // A track without sectors places nothing; only tracks that hold some
    // count against the diskette's tracks.
    if (!track.sectors.empty()) image.disk.tracks.push_back(std::move(track));
    // Set after the push, so the sectors of the broken track are kept as well.
    if (!whole) {
      image.disk.cut = true;
      break;
    }
  }
  return image;
}

}  // namespace flopex
