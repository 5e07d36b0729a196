/*
 * Turns recipes of tracks and sectors into TeleDisk and ImageDisk bytes, and cuts raw images into
 * such tracks. The TeleDisk path writes a plain header with its check, gathers comment, tracks and
 * sectors in a separate body, and compresses that body as a whole before appending it. The LZHUF
 * step keeps a ring of past bytes and an adaptive model, both of which must change in the same
 * order as in the reader. The ImageDisk path writes straight to its output, without checks or
 * compression.
 */
#include "tests/support/container_writers.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "formats/lzhuf_model.h"

namespace flopex::testing {

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Bit by bit, as the notes describe the check.
uint16_t checkOf(const uint8_t* bytes, size_t count, uint16_t start = 0) {
  uint32_t crc = start;
  for (size_t k = 0; k < count; ++k) {
    for (int bit = 7; bit >= 0; --bit) {
      // Each data bit, highest first, meets the register's top bit. From 0, leading zero bits
      // change nothing, so the single byte 01h gives A097h.
      const bool feedback = (((crc >> 15) ^ (bytes[k] >> bit)) & 1) != 0;
      crc = ((crc << 1) & 0xFFFF) ^ (feedback ? 0xA097 : 0);
    }
  }
  return static_cast<uint16_t>(crc);
}

// Encoding 2: runs of a two- or four-byte fragment, literal stretches
// between them.
std::vector<uint8_t> encodeRuns(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> literal;
  const auto flush = [&] {
    if (literal.empty()) return;
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(literal.size()));
    out.insert(out.end(), literal.begin(), literal.end());
    literal.clear();
  };
  // Counts how often the fragment stands here in a row, the first one included: 1 means no repeat,
  // 0 that too few bytes are left. It stops at 255 to fit a byte.
  const auto repeats = [&](size_t at, size_t fragment) {
    size_t count = 0;
    while (count < 255 && at + (count + 1) * fragment <= data.size() &&
           std::equal(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + fragment),
                      data.begin() + static_cast<std::ptrdiff_t>(at + count * fragment))) {
      ++count;
    }
    return count;
  };
  size_t at = 0;
  while (at < data.size()) {
    bool ran = false;
    // Two-byte fragments are tried first. A sector of 512 zeros becomes 1, 255, 0, 0 for 510 bytes
    // and the literal 0, 2, 0, 0 for the last two, 8 bytes in all.
    for (const auto& [kind, fragment] : {std::pair<uint8_t, size_t>{1, 2}, {2, 4}}) {
      const size_t count = repeats(at, fragment);
      if (count < 2) continue;
      flush();
      out.push_back(kind);
      out.push_back(static_cast<uint8_t>(count));
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + fragment));
      at += count * fragment;
      ran = true;
      break;
    }
    if (ran) continue;
    literal.push_back(data[at++]);
    if (literal.size() == 255) flush();
  }
  flush();
  return out;
}

void putTeleDiskSector(std::vector<uint8_t>& out, const ContainerSector& sector) {
  out.push_back(sector.cylinder);
  out.push_back(sector.head);
  out.push_back(sector.sector);
  out.push_back(sector.sizeCode);
  out.push_back(sector.teleDiskFlags);
  out.push_back(sector.crcByte.value_or(
      static_cast<uint8_t>(checkOf(sector.data.data(), sector.data.size()) & 0xFF)));
  // Sectors flagged 10h or 20h carry no data block, so they end after these six bytes.
  if (sector.teleDiskFlags & 0x30) return;
  std::vector<uint8_t> payload;
  if (sector.encoding == 1) {
    // Only the first two bytes and a count are kept, 256 for 512 bytes, so the data must really
    // repeat that pair.
    putWord(payload, static_cast<uint32_t>(sector.data.size() / 2));
    payload.push_back(sector.data.empty() ? 0 : sector.data[0]);
    payload.push_back(sector.data.size() < 2 ? 0 : sector.data[1]);
  } else if (sector.encoding == 2) {
    payload = encodeRuns(sector.data);
  } else {
    payload = sector.data;
  }
  putWord(out, static_cast<uint32_t>(payload.size() + 1));
  out.push_back(sector.encoding);
  out.insert(out.end(), payload.begin(), payload.end());
}

// Packs bits into bytes, highest bit first; current_ holds the used_ bits not yet written, fewer
// than 8 between calls. finish pads with zero bits, so 101 alone gives A0h, and must come last
// because it resets nothing.
class BitWriter {
 public:
  void put(uint32_t value, int bits) {
    for (int k = bits - 1; k >= 0; --k) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> k) & 1));
      if (++used_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        used_ = 0;
      }
    }
  }
  std::vector<uint8_t> finish() {
    if (used_ != 0) bytes_.push_back(static_cast<uint8_t>(current_ << (8 - used_)));
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int used_ = 0;
};

// Climbs from the symbol's leaf to the root, noting which child each node is, and writes the notes
// backwards because a reader descends from the root.
void putSymbol(LzhufModel& model, BitWriter& out, int symbol) {
  std::vector<int> path;
  for (int node = model.leafNode(symbol); node != LzhufModel::kRoot;) {
    const int parent = model.parent(node);
    path.push_back(node - model.firstChild(parent));
    node = parent;
  }
  for (auto bit = path.rbegin(); bit != path.rend(); ++bit) out.put(static_cast<uint32_t>(*bit), 1);
  // The update comes after the code is out: a reader can change its own tree only once it knows
  // the symbol, and an earlier update could change the path.
  model.update(symbol);
}

}  // namespace

uint16_t teleDiskCheck(const std::vector<uint8_t>& bytes) { return checkOf(bytes.data(), bytes.size()); }

std::vector<uint8_t> compressLzhuf(const std::vector<uint8_t>& bytes) {
  constexpr int kRing = LzhufModel::kRingBytes;
  constexpr int kLongest = LzhufModel::kLongestMatch;
  // How far back matches are looked for: enough for the tests' data.
  constexpr int kSearch = 1024;
  LzhufModel model;
  BitWriter out;
  std::array<uint8_t, kRing> ring{};
  // A reader must start from the same ring: spaces, with the last kLongest bytes left 0. Writing
  // begins at those bytes, so input that starts with spaces can match at once.
  std::fill(ring.begin(), ring.end() - kLongest, ' ');
  int r = kRing - kLongest;
  size_t at = 0;
  while (at < bytes.size()) {
    int bestLength = 0;
    int bestDistance = 0;
    for (int distance = 1; distance <= kSearch; ++distance) {
      const int from = (r - distance) & (kRing - 1);
      int length = 0;
      while (length < kLongest && at + static_cast<size_t>(length) < bytes.size()) {
        // A match may run into the bytes it writes itself.
        const int offset = (from + length - r) & (kRing - 1);
        // offset is the byte's distance past the write position. Below length, the byte belongs to
        // this match and is not in the ring yet, so the input supplies it. Distance 1 can thus
        // cover a whole run of one byte.
        const uint8_t byte = offset < length ? bytes[at + static_cast<size_t>(offset)]
                                             : ring[static_cast<size_t>((from + length) & (kRing - 1))];
        if (byte != bytes[at + static_cast<size_t>(length)]) break;
        ++length;
      }
      if (length > bestLength) {
        bestLength = length;
        bestDistance = distance;
        if (length == kLongest) break;
      }
    }
    int taken = 1;
    if (bestLength > LzhufModel::kMatchThreshold) {
      // Symbols 0 to 255 are single bytes, so the shortest match, kMatchThreshold + 1, gets 256.
      putSymbol(model, out, bestLength + 255 - LzhufModel::kMatchThreshold);
      const int position = bestDistance - 1;
      const PositionCode code = positionCode(position >> 6);
      // The code sits at the top of eight bits and is shifted down, as put takes the low bits.
      // Distance 1024 is position 1023, split into 15 for this code and 63 for the six plain bits.
      out.put(static_cast<uint32_t>(code.code >> (8 - code.bits)), code.bits);
      out.put(static_cast<uint32_t>(position & 0x3F), 6);
      taken = bestLength;
    } else {
      putSymbol(model, out, bytes[at]);
    }
    for (int k = 0; k < taken; ++k) {
      ring[static_cast<size_t>(r)] = bytes[at++];
      r = (r + 1) & (kRing - 1);
    }
  }
  return out.finish();
}

std::vector<uint8_t> compressTeledisk1x(const std::vector<uint8_t>& bytes) {
  constexpr size_t kBlockCodes = 4096;
  std::vector<uint8_t> out;
  std::vector<uint16_t> codes;
  std::unordered_map<uint32_t, uint16_t> table;
  uint32_t next = 256;
  // Closes a block: its length word, then the codes. The table starts afresh, so each block can be
  // read without the ones before it.
  const auto flush = [&] {
    if (codes.empty()) return;
    // The length counts half bytes, three to a 12-bit code; a full block gives 12288.
    putWord(out, static_cast<uint32_t>(codes.size() * 3));
    for (size_t k = 0; k < codes.size(); k += 2) {
      const uint16_t a = codes[k];
      if (k + 1 == codes.size()) {
        putWord(out, a);
        break;
      }
      const uint16_t b = codes[k + 1];
      // Two codes share three bytes: 123h and 456h become 23h 61h 45h.
      out.push_back(static_cast<uint8_t>(a & 0xFF));
      out.push_back(static_cast<uint8_t>((a >> 8) | ((b & 0xF) << 4)));
      out.push_back(static_cast<uint8_t>(b >> 4));
    }
    codes.clear();
    table.clear();
    next = 256;
  };
  int current = -1;
  for (const uint8_t byte : bytes) {
    if (current < 0) {
      current = byte;
      continue;
    }
    const uint32_t key = (static_cast<uint32_t>(current) << 8) | byte;
    const auto found = table.find(key);
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    codes.push_back(static_cast<uint16_t>(current));
    // Codes have 12 bits, so the table stops growing at 4096 and the rest of the block uses it as
    // it stands.
    if (next < 4096) table[key] = static_cast<uint16_t>(next++);
    if (codes.size() == kBlockCodes) flush();
    // The next string starts from the plain byte, so no code of a cleared table reaches the next
    // block.
    current = byte;
  }
  if (current >= 0) codes.push_back(static_cast<uint16_t>(current));
  flush();
  return out;
}

std::vector<uint8_t> writeTeleDisk(const TeleDiskRecipe& recipe) {
  const bool advanced = recipe.compression != TeleDiskCompression::None;
  std::vector<uint8_t> header = {static_cast<uint8_t>(advanced ? 't' : 'T'),
                                 static_cast<uint8_t>(advanced ? 'd' : 'D'),
                                 0,
                                 0x2A,
                                 static_cast<uint8_t>(recipe.compression == TeleDiskCompression::Lzw1x ? 15 : 21),
                                 2,
                                 1,
                                 static_cast<uint8_t>(recipe.comment ? 0x80 : 0),
                                 static_cast<uint8_t>(recipe.dosAllocation ? 1 : 0),
                                 recipe.sides};
  putWord(header, checkOf(header.data(), header.size()));
  std::vector<uint8_t> body;
  if (recipe.comment) {
    std::vector<uint8_t> block;
    putWord(block, static_cast<uint32_t>(recipe.comment->size()));
    for (const uint8_t field : {126, 11, 24, 23, 0, 0}) block.push_back(field);
    block.insert(block.end(), recipe.comment->begin(), recipe.comment->end());
    putWord(body, checkOf(block.data(), block.size()));
    body.insert(body.end(), block.begin(), block.end());
  }
  for (const ContainerTrack& track : recipe.tracks) {
    const std::array<uint8_t, 3> head = {static_cast<uint8_t>(track.sectors.size()), track.cylinder,
                                         track.head};
    body.insert(body.end(), head.begin(), head.end());
    body.push_back(static_cast<uint8_t>(checkOf(head.data(), head.size()) & 0xFF));
    for (const ContainerSector& sector : track.sectors) putTeleDiskSector(body, sector);
  }
  // This byte stands where a track's sector count would, so a track of 255 sectors would read as
  // the end.
  if (recipe.endRecord) body.push_back(0xFF);
  if (recipe.compression == TeleDiskCompression::Lzhuf) {
    body = compressLzhuf(body);
    // TeleDisk's own files hold a byte after the last code; readers that
    // look a byte ahead (libdsk's) stop short without it.
    body.push_back(0);
  }
  if (recipe.compression == TeleDiskCompression::Lzw1x) body = compressTeledisk1x(body);
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

std::vector<uint8_t> writeImageDisk(const ImageDiskRecipe& recipe) {
  const std::string text = "IMD 1.18: 24/12/2026 12:00:00\r\n" + recipe.comment;
  std::vector<uint8_t> out(text.begin(), text.end());
  // 1Ah ends the text, so the comment must not hold that byte itself.
  out.push_back(0x1A);
  for (const ContainerTrack& track : recipe.tracks) {
    out.push_back(track.mode);
    out.push_back(track.cylinder);
    out.push_back(static_cast<uint8_t>(track.head | (track.cylinderMap ? 0x80 : 0) |
                                       (track.headMap ? 0x40 : 0)));
    out.push_back(static_cast<uint8_t>(track.sectors.size()));
    // Without a size table the first sector's code speaks for the whole track, so mixed sizes need
    // the table. An empty track gets 2.
    out.push_back(track.sizeTable || track.sectors.empty() ? (track.sizeTable ? 0xFF : 2)
                                                           : track.sectors.front().sizeCode);
    for (const ContainerSector& sector : track.sectors) out.push_back(sector.sector);
    if (track.cylinderMap) {
      for (const ContainerSector& sector : track.sectors) out.push_back(sector.cylinder);
    }
    if (track.headMap) {
      for (const ContainerSector& sector : track.sectors) out.push_back(sector.head);
    }
    if (track.sizeTable) {
      for (const ContainerSector& sector : track.sectors) putWord(out, 128u << sector.sizeCode);
    }
    for (const ContainerSector& sector : track.sectors) {
      out.push_back(sector.recordType);
      if (sector.recordType == 0) continue;
      // Even types keep one byte for the whole sector; odd ones write the data as given, whose
      // length must fit the size code.
      if (sector.recordType % 2 == 0) {
        out.push_back(sector.data.empty() ? 0 : sector.data[0]);
      } else {
        out.insert(out.end(), sector.data.begin(), sector.data.end());
      }
    }
  }
  return out;
}

std::vector<ContainerTrack> splitIntoTracks(const std::vector<uint8_t>& raw, const TrackSplit& split) {
  constexpr size_t kSectorBytes = 512;
  std::vector<uint8_t> order = split.sectorOrder;
  if (order.empty()) {
    for (int k = 1; k <= split.sectorsPerTrack; ++k) order.push_back(static_cast<uint8_t>(k));
  }
  const size_t perCylinder = kSectorBytes * static_cast<size_t>(split.sectorsPerTrack * split.heads);
  std::vector<ContainerTrack> tracks;
  for (size_t cylinder = 0; cylinder * perCylinder < raw.size(); ++cylinder) {
    for (int head = 0; head < split.heads; ++head) {
      ContainerTrack track;
      // Only the track moves with the step; the sector IDs keep the plain number. With step 2,
      // cylinder 5 lies on track 10.
      track.cylinder = static_cast<uint8_t>(cylinder * static_cast<size_t>(split.step));
      track.head = static_cast<uint8_t>(head);
      for (const uint8_t number : order) {
        ContainerSector sector;
        sector.cylinder = static_cast<uint8_t>(cylinder);
        sector.head = static_cast<uint8_t>(head);
        sector.sector = number;
        const size_t at = cylinder * perCylinder +
                          (static_cast<size_t>(head * split.sectorsPerTrack) + number - 1u) * kSectorBytes;
        if (at + kSectorBytes > raw.size()) continue;
        sector.data.assign(raw.begin() + static_cast<std::ptrdiff_t>(at),
                           raw.begin() + static_cast<std::ptrdiff_t>(at + kSectorBytes));
        sector.encoding = split.encoding;
        const bool uniform = std::all_of(sector.data.begin(), sector.data.end(),
                                         [&](uint8_t b) { return b == sector.data[0]; });
        // An even type would lose all but the first byte, so a mixed sector takes the odd type
        // below: 2 becomes 1.
        sector.recordType = static_cast<uint8_t>(
            split.recordType % 2 == 0 && !uniform ? split.recordType - 1 : split.recordType);
        // Encoding 1 keeps just two bytes, so a sector that is not uniform falls back to runs.
        if (sector.encoding == 1 && !uniform) sector.encoding = 2;
        track.sectors.push_back(std::move(sector));
      }
      tracks.push_back(std::move(track));
    }
  }
  return tracks;
}

}  // namespace flopex::testing
