/*
 * Checks the header's CRC, expands the body when the file is compressed, then reads the records in
 * one forward pass: a comment if the header announces one, then tracks, each followed by its
 * sectors. One RecordReader carries the position through all of it, so each step has to consume
 * exactly its own record. Data that ends early sets disk.cut, which stops further reading but
 * keeps what was complete, while a header that fails its checks makes parseTeleDisk return
 * nothing.
 */
#include "formats/teledisk_parser.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/byte_view.h"
#include "formats/container_limits.h"
#include "formats/teledisk_decompression.h"

namespace flopex {

namespace {

constexpr size_t kVersionAt = 4;
constexpr size_t kSteppingAt = 7;
constexpr size_t kDosAllocationAt = 8;
constexpr size_t kSidesAt = 9;
constexpr size_t kHeaderCrcAt = 10;
constexpr uint8_t kCommentFollows = 0x80;
// Versions below 2.0 compress with the LZW scheme.
constexpr uint8_t kFirstLzhufVersion = 20;

constexpr size_t kCommentHeaderBytes = 10;
constexpr size_t kTrackHeaderBytes = 4;
constexpr size_t kSectorHeaderBytes = 6;
// Stands where a track's sector count would, so a track holds at most 254 sectors.
constexpr uint8_t kEndOfImage = 0xFF;

// Sector flags.
constexpr uint8_t kDataCrcError = 0x02;
constexpr uint8_t kSkippedAsFree = 0x10;
constexpr uint8_t kNoDataFlags = 0x30;

// A record's worst case: its header, every sector's header and data block
// header, and the most data a track holds (with room for an encoding that
// takes more than it saves).
constexpr size_t kMostTrackRecordBytes =
    kTrackHeaderBytes + 255 * (kSectorHeaderBytes + 3) + 2 * kMostTrackDataBytes;

// The records behind the header, read front to back.
class RecordReader {
 public:
  explicit RecordReader(std::span<const uint8_t> bytes) : in_(bytes) {}
  bool has(size_t count) const { return in_.has(at_, count); }
  ByteView take(size_t count) {
    const ByteView taken = in_.sub(at_, count);
    at_ += count;
    return taken;
  }

 private:
  ByteView in_;
  size_t at_ = 0;
};

bool decodePattern(ByteView payload, std::span<uint8_t> dest) {
  // The count is in pairs: 256 for a 512-byte sector. The equality also makes the length of dest
  // even, so the steps of 2 below meet its end exactly.
  if (!payload.has(0, 4) || size_t{payload.u16(0)} * 2 != dest.size()) return false;
  const uint8_t pair[2] = {payload.u8(2), payload.u8(3)};
  for (auto at = dest.begin(); at != dest.end(); at += 2) std::copy_n(pair, 2, at);
  return true;
}

// Blocks of (0, n, n bytes) or (l, n, 2^l bytes repeated n times).
bool decodeRuns(ByteView payload, std::span<uint8_t> dest) {
  size_t at = 0;
  size_t done = 0;
  while (done < dest.size()) {
    if (!payload.has(at, 2)) return false;
    const uint8_t kind = payload.u8(at);
    const uint8_t count = payload.u8(at + 1);
    at += 2;
    // A fragment longer than the largest sector cannot stand in one.
    const size_t fragment = kind == 0 ? count : (kind < 14 ? size_t{1} << kind : 0);
    // Kinds of 14 and above give 0 and are refused; 13 is the last, with 8192 bytes. A literal
    // block of no bytes is let through, but it still uses up its two leading bytes, so the loop
    // comes to an end.
    if (fragment == 0 && kind != 0) return false;
    const size_t repeats = kind == 0 ? 1 : count;
    // Both sides are checked before copying, and a block that would overshoot dest fails instead
    // of being shortened. Kind 1, count 3 and the bytes A, B write ABABAB and take two bytes of
    // payload after the kind and count.
    if (!payload.has(at, fragment) || fragment * repeats > dest.size() - done) return false;
    const auto bytes = payload.sub(at, fragment).span();
    for (size_t r = 0; r < repeats; ++r, done += fragment) {
      std::copy(bytes.begin(), bytes.end(), dest.subspan(done, fragment).begin());
    }
    at += fragment;
  }
  return true;
}

RecordedSector readSector(RecordReader& records, const TeleDiskHeader& header,
                          const RecordedTrack& track, size_t& trackData, bool& cut) {
  RecordedSector sector;
  sector.physicalCylinder = track.physicalCylinder;
  sector.physicalHead = track.physicalHead;
  if (!records.has(kSectorHeaderBytes)) {
    cut = true;
    return sector;
  }
  const ByteView head = records.take(kSectorHeaderBytes);
  sector.cylinder = head.u8(0);
  sector.head = head.u8(1);
  sector.sector = head.u8(2);
  sector.bytes = sectorBytesOfCode(head.u8(3));
  const uint8_t flags = head.u8(4);
  const uint8_t dataCrc = head.u8(5);
  // No block length is read after such a header, so returning here leaves the reader at the next
  // sector.
  if (flags & kNoDataFlags) {
    sector.soundness = (flags & kSkippedAsFree) && header.dosAllocation ? SectorSoundness::LeftOut
                                                                        : SectorSoundness::NoData;
    return sector;
  }
  if (!records.has(2)) {
    cut = true;
    return sector;
  }
  const uint16_t blockBytes = records.take(2).u16(0);
  if (!records.has(blockBytes)) {
    cut = true;
    return sector;
  }
  // Taken before the checks below, so that a block that can't be used is still passed over and the
  // next sector header is found.
  const ByteView block = records.take(blockBytes);
  // An empty block has no encoding byte to read. trackData sums the track's decoded sectors and
  // keeps them within the track limit; a sector refused here keeps its IDs but has no data.
  if (blockBytes == 0 || sector.bytes == 0 || trackData + sector.bytes > kMostTrackDataBytes) {
    return sector;
  }
  std::vector<uint8_t> data(sector.bytes);
  if (!decodeTeleDiskBlock(block.u8(0), block.sub(1, blockBytes - 1u).span(), data)) return sector;
  trackData += sector.bytes;
  // The CRC is of the expanded bytes, not the stored block, and is compared by its low byte alone.
  const bool crcHolds = (teleDiskCrc(data) & 0xFF) == dataCrc;
  sector.soundness = (flags & kDataCrcError) || !crcHolds ? SectorSoundness::ReadWithError
                                                           : SectorSoundness::Stored;
  sector.data = std::move(data);
  return sector;
}

void readComment(RecordReader& records, TeleDiskImage& image) {
  if (!records.has(kCommentHeaderBytes)) {
    image.disk.cut = true;
    return;
  }
  const ByteView head = records.take(kCommentHeaderBytes);
  const uint16_t length = head.u16(2);
  if (!records.has(length)) {
    image.disk.cut = true;
    return;
  }
  const ByteView text = records.take(length);
  image.comment.assign(text.span().begin(), text.span().end());
  // The check covers the block from its length on, the text included.
  const uint16_t crc = teleDiskCrc(text.span(), teleDiskCrc(head.sub(2, 8).span()));
  // The two CRC bytes at offset 0 are not part of the sum. A mismatch is recorded and the text
  // kept.
  image.commentCrcOk = crc == head.u16(0);
}

void readTracks(RecordReader& records, TeleDiskImage& image) {
  RecordedDisk& disk = image.disk;
  while (disk.tracks.size() < kMostTracks) {
    if (!records.has(1)) {
      disk.cut = true;
      return;
    }
    // The count is taken by itself because the end marker may be the last byte there is.
    const uint8_t count = records.take(1).u8(0);
    if (count == kEndOfImage) return;
    if (!records.has(kTrackHeaderBytes - 1)) {
      disk.cut = true;
      return;
    }
    const ByteView head = records.take(kTrackHeaderBytes - 1);
    RecordedTrack track;
    track.physicalCylinder = head.u8(0);
    track.physicalHead = head.u8(1) & 1;  // bit 7 marks a single-density track
    size_t trackData = 0;
    for (uint8_t k = 0; k < count && !disk.cut; ++k) {
      RecordedSector sector = readSector(records, image.header, track, trackData, disk.cut);
      // The sector that met the end is dropped, while the ones before it stay and their track is
      // still added below.
      if (!disk.cut) track.sectors.push_back(std::move(sector));
    }
    // A track without sectors places nothing; only tracks that hold some
    // count against the diskette's tracks.
    if (!track.sectors.empty()) disk.tracks.push_back(std::move(track));
    if (disk.cut) return;
  }
}

}  // namespace

namespace {

// The CRC step of each value of the top byte (table 0), and of that byte
// followed by one, two or three zero bytes (tables 1 to 3): the CRC is
// linear, so four bytes cost four independent look-ups instead of a chain
// of four.
using CrcTables = std::array<std::array<uint16_t, 256>, 4>;
constexpr CrcTables kCrcSteps = [] {
  CrcTables tables{};
  for (uint32_t top = 0; top < 256; ++top) {
    uint32_t crc = top << 8;
    // Bits pushed above the sixteenth don't affect the test and are cut off by the cast. For top
    // 1, seven shifts give 0x8000 and the eighth step leaves 0xA097.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1;
    tables.at(0).at(top) = static_cast<uint16_t>(crc);
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (size_t top = 0; top < 256; ++top) {
      const uint16_t before = tables.at(k - 1).at(top);
      tables.at(k).at(top) =
          static_cast<uint16_t>(((before & 0xFF) << 8) ^ tables.at(0).at(before >> 8));
    }
  }
  return tables;
}();

}  // namespace

// Passing an earlier result as start continues it over further bytes, as readComment does.
uint16_t teleDiskCrc(std::span<const uint8_t> bytes, uint16_t start) {
  // Every index below is a byte, within the tables' 256 entries.
  const auto& [step0, step1, step2, step3] = kCrcSteps;
  uint16_t crc = start;
  size_t at = 0;
  for (; bytes.size() - at >= 4; at += 4) {
    // The 16-bit CRC mixes with the first two bytes alone. Each byte uses the table for the number
    // of bytes after it in the group: three for the first, none for the last. Ten bytes take two
    // rounds here and leave two for the loop below.
    crc = static_cast<uint16_t>(step3[((crc >> 8) ^ bytes[at]) & 0xFF] ^
                                step2[(crc ^ bytes[at + 1]) & 0xFF] ^ step1[bytes[at + 2]] ^
                                step0[bytes[at + 3]]);
  }
  for (; at < bytes.size(); ++at) {
    crc = static_cast<uint16_t>((crc << 8) ^ step0[((crc >> 8) ^ bytes[at]) & 0xFF]);
  }
  return crc;
}

std::optional<TeleDiskHeader> readTeleDiskHeader(std::span<const uint8_t> file) {
  const ByteView bytes(file);
  if (!bytes.has(0, kTeleDiskHeaderBytes)) return std::nullopt;
  const uint8_t first = bytes.u8(0);
  const uint8_t second = bytes.u8(1);
  const bool normal = first == 'T' && second == 'D';
  const bool advanced = first == 't' && second == 'd';
  if (!normal && !advanced) return std::nullopt;
  if (teleDiskCrc(bytes.sub(0, kHeaderCrcAt).span()) != bytes.u16(kHeaderCrcAt)) {
    return std::nullopt;
  }
  TeleDiskHeader header;
  header.advanced = advanced;
  header.version = bytes.u8(kVersionAt);
  header.stepping = bytes.u8(kSteppingAt);
  header.dosAllocation = bytes.u8(kDosAllocationAt) != 0;
  header.sides = bytes.u8(kSidesAt);
  return header;
}

size_t teleDiskStreamLimit(const TeleDiskHeader& header) {
  const size_t sides = header.sides == 1 ? 1 : kMostHeads;
  // 0xFFFF is the longest comment a 16-bit length can give, and the last 1 makes room for the end
  // marker.
  return kCommentHeaderBytes + 0xFFFF + sides * kMostCylinders * kMostTrackRecordBytes + 1;
}

// True means that dest was filled exactly. On false it may be partly written, so its content must
// be dropped, as readSector does.
bool decodeTeleDiskBlock(uint8_t encoding, std::span<const uint8_t> payload,
                         std::span<uint8_t> dest) {
  const ByteView bytes(payload);
  switch (encoding) {
    case 0:
      if (payload.size() != dest.size()) return false;
      std::copy(payload.begin(), payload.end(), dest.begin());
      return true;
    case 1:
      return decodePattern(bytes, dest);
    case 2:
      return decodeRuns(bytes, dest);
    default:
      return false;
  }
}

std::optional<TeleDiskImage> parseTeleDisk(std::span<const uint8_t> file) {
  const auto header = readTeleDiskHeader(file);
  if (!header) return std::nullopt;
  TeleDiskImage image;
  image.header = *header;
  const auto body = file.subspan(kTeleDiskHeaderBytes);
  std::vector<uint8_t> expanded;
  if (header->advanced) {
    const size_t limit = teleDiskStreamLimit(*header);
    expanded = header->version < kFirstLzhufVersion ? expandTeledisk1x(body, limit)
                                                     : expandLzhuf(body, limit);
  }
  // expanded is declared outside the branch because the span made here points into it while the
  // records are read.
  RecordReader records(header->advanced ? std::span<const uint8_t>(expanded) : body);
  if (header->stepping & kCommentFollows) readComment(records, image);
  if (!image.disk.cut) readTracks(records, image);
  return image;
}

}  // namespace flopex
