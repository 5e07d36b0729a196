/*
 * Builds raw two-sided diskette images from a seed and packs raw images into HD-COPY or COPYQM
 * bytes. The HD-COPY path skips sides made wholly of the filler byte, turns each other side into a
 * record and joins header, map and records at the end. The COPYQM path reads its geometry from the
 * boot sector, then encodes the data as one stream or side by side. The lower-level steps can be
 * called alone, so a test can assemble a file the packers would not make.
 */
#include "tests/support/compressed_writers.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace flopex::testing {

namespace {

constexpr size_t kSectorBytes = 512;

void put16(Bytes& out, size_t at, uint16_t value) {
  out.at(at) = static_cast<uint8_t>(value & 0xFF);
  out.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void append16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// A small deterministic mixer, so that every run of a test sees the same disk.
uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

struct FatLayout {
  uint8_t sectorsPerCluster;
  uint16_t rootEntries;
  uint16_t sectorsPerFat;
};

// Nine sectors per track fit two shapes, so the cylinder count decides: 40 gets 2 sectors per FAT,
// any other count 3. A sector count not listed, such as 36, takes the last layout.
FatLayout fatLayoutFor(const DiskShape& shape) {
  switch (shape.sectorsPerTrack) {
    case 9:
      return shape.cylinders == 40 ? FatLayout{2, 112, 2} : FatLayout{2, 112, 3};
    case 15:
      return {1, 224, 7};
    case 18:
      return {1, 224, 9};
    default:
      return {2, 240, 9};
  }
}

// The key alone picks the pattern and its bytes, so equal keys give equal sectors. Pattern 3 gives
// a 512-byte sector 256 equal bytes, then 256 mixed ones.
void fillSector(std::span<uint8_t> sector, uint32_t key) {
  const uint32_t kind = mix(key) % 6;
  const auto value = static_cast<uint8_t>(mix(key ^ 0x5A5A5A5Au));
  for (size_t i = 0; i < sector.size(); ++i) {
    const auto noise = static_cast<uint8_t>(mix(key * 977u + static_cast<uint32_t>(i)));
    switch (kind) {
      case 0:
        sector[i] = 0;
        break;
      case 1:
        sector[i] = value;
        break;
      case 2:
        sector[i] = noise;
        break;
      case 3:
        sector[i] = i < sector.size() / 2 ? value : noise;
        break;
      case 4:
        sector[i] = static_cast<uint8_t>("FLOPEX test data "[i % 17]);
        break;
      default:
        sector[i] = i % 64 < 40 ? kUnstoredFiller : noise;
        break;  // F6h, but not a whole side
    }
  }
}

}  // namespace

Bytes syntheticDisk(const DiskShape& shape, uint32_t seed) {
  const size_t sides = shape.cylinders * 2u;
  const size_t sideBytes = shape.sectorsPerTrack * kSectorBytes;
  Bytes disk(sides * sideBytes, 0);
  for (size_t sector = 1; sector < sides * shape.sectorsPerTrack; ++sector) {
    fillSector(std::span(disk).subspan(sector * kSectorBytes, kSectorBytes),
               static_cast<uint32_t>(sector) * 2654435761u + seed);
  }
  // Some whole sides of F6h, as a formatted but never written track reads.
  for (size_t side = 3; side < sides; side += 7) {
    // Must follow the sector loop, whose bytes it overwrites. The odd step reaches both heads:
    // side 3 is cylinder 1 head 1, side 10 is cylinder 5 head 0.
    std::fill_n(disk.begin() + static_cast<std::ptrdiff_t>(side * sideBytes), sideBytes,
                kUnstoredFiller);
  }

  const FatLayout fat = fatLayoutFor(shape);
  const std::array<uint8_t, 11> start{0xEB, 0x3C, 0x90, 'F', 'L', 'O', 'P', 'E', 'X', 'T', 'S'};
  std::copy(start.begin(), start.end(), disk.begin());
  put16(disk, 11, 512);
  disk[13] = fat.sectorsPerCluster;
  put16(disk, 14, 1);
  disk[16] = 2;
  put16(disk, 17, fat.rootEntries);
  put16(disk, 19, static_cast<uint16_t>(sides * shape.sectorsPerTrack));
  disk[21] = shape.mediaDescriptor;
  put16(disk, 22, fat.sectorsPerFat);
  // writeCopyqm reads the low byte of this field back to find the side length.
  put16(disk, 24, shape.sectorsPerTrack);
  put16(disk, 26, 2);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  return disk;
}

// Both heads of a cylinder come before the next cylinder, so cylinder 5 head 1 is side 11. The
// side must lie wholly within raw.
std::span<const uint8_t> sideOf(std::span<const uint8_t> raw, uint8_t sectorsPerTrack,
                                size_t side) {
  const size_t sideBytes = sectorsPerTrack * kSectorBytes;
  return raw.subspan(side * sideBytes, sideBytes);
}

Bytes hdCopyRecordOf(uint8_t marker, std::span<const uint8_t> tokens) {
  Bytes record;
  // The length counts the marker but not its own two bytes: 5 token bytes give 6. The cast keeps
  // 16 bits, so hdCopyRecord bounds the size before it calls this.
  append16(record, static_cast<uint16_t>(tokens.size() + 1));
  record.push_back(marker);
  record.insert(record.end(), tokens.begin(), tokens.end());
  return record;
}

Bytes hdCopyRecord(std::span<const uint8_t> side) {
  std::array<size_t, 256> seen{};
  for (uint8_t byte : side) ++seen[byte];
  // min_element returns the first of equal counts, so a tie goes to the lowest byte value.
  const auto marker =
      static_cast<uint8_t>(std::min_element(seen.begin(), seen.end()) - seen.begin());
  Bytes tokens;
  for (size_t i = 0; i < side.size();) {
    size_t run = 1;
    while (i + run < side.size() && run < 255 && side[i + run] == side[i]) ++run;
    // A marker byte in the data needs a token even when it stands alone, or it would be read as
    // the start of one. A run of 300 becomes tokens of 255 and 45, since the count is one byte.
    if (run >= 4 || side[i] == marker) {
      tokens.insert(tokens.end(), {marker, side[i], static_cast<uint8_t>(run)});
      i += run;
    } else {
      tokens.push_back(side[i++]);
    }
  }
  if (tokens.size() + 1 > 0xFFFF) throw std::length_error("record too long");
  return hdCopyRecordOf(marker, tokens);
}

Bytes hdCopyFile(HdCopyVersion version, uint8_t lastCylinder, uint8_t sectorsPerTrack,
                 std::span<const uint8_t> map, std::span<const Bytes> records) {
  const bool alpha = version == HdCopyVersion::V17Alpha;
  const size_t headerAt = alpha ? 0 : 14;
  const size_t mapAt = alpha ? 2 : 16;
  const size_t mapRoom = alpha ? 164 : 168;
  if (map.size() > mapRoom) throw std::length_error("map too long");
  // The map takes its full room however few entries are given, so the records begin at 166 in the
  // alpha layout and at 184 in the other.
  Bytes file(mapAt + mapRoom, 0);
  if (!alpha) {
    file[0] = 0xFF;
    file[1] = 0x18;
  }
  file[headerAt] = lastCylinder;
  file[headerAt + 1] = sectorsPerTrack;
  std::copy(map.begin(), map.end(), file.begin() + static_cast<std::ptrdiff_t>(mapAt));
  for (const Bytes& record : records) file.insert(file.end(), record.begin(), record.end());
  return file;
}

Bytes writeHdCopy(std::span<const uint8_t> raw, HdCopyVersion version, uint8_t sectorsPerTrack,
                  uint8_t storedMark) {
  const size_t sides = raw.size() / (sectorsPerTrack * kSectorBytes);
  if (sides < 2 || sides % 2 != 0) throw std::invalid_argument("not a two-sided image");
  Bytes map(sides, 0);
  std::vector<Bytes> records;
  for (size_t side = 0; side < sides; ++side) {
    const auto bytes = sideOf(raw, sectorsPerTrack, side);
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kUnstoredFiller; }))
      continue;
    // Records carry no side number, so the n-th record belongs to the n-th nonzero map entry. A
    // storedMark of 0 would make the side look left out.
    map[side] = storedMark;
    records.push_back(hdCopyRecord(bytes));
  }
  // The header holds the last cylinder's number, not the count: 160 sides give 79.
  return hdCopyFile(version, static_cast<uint8_t>(sides / 2 - 1), sectorsPerTrack, map, records);
}

// The count is read as signed 16 bits: positive for literals, negative for runs, 0 for the end,
// which leaves 1 to 32767 here.
void appendLiteralBlock(Bytes& out, std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > 32767) throw std::invalid_argument("literal block size");
  append16(out, static_cast<uint16_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendRunBlock(Bytes& out, uint8_t value, uint16_t count) {
  if (count == 0 || count > 32768) throw std::invalid_argument("run block size");
  // The negative count in two's complement: 5 becomes FFFBh and 32768 becomes 8000h.
  append16(out, static_cast<uint16_t>(0x10000u - count));
  out.push_back(value);
}

void appendEndBlock(Bytes& out) { append16(out, 0); }

Bytes copyqmBlocks(std::span<const uint8_t> data, size_t maxLiteral, size_t zeroEvery) {
  Bytes out;
  size_t blocks = 0;
  const auto counted = [&] {
    if (zeroEvery > 0 && ++blocks % zeroEvery == 0) appendEndBlock(out);
  };
  size_t literalStart = 0;
  // Writes the bytes from literalStart up to end: 2500 waiting bytes with a maxLiteral of 1000
  // become blocks of 1000, 1000 and 500.
  const auto flush = [&](size_t end) {
    while (literalStart < end) {
      const size_t take = std::min(maxLiteral, end - literalStart);
      appendLiteralBlock(out, data.subspan(literalStart, take));
      literalStart += take;
      counted();
    }
  };
  for (size_t i = 0; i < data.size();) {
    size_t run = 1;
    while (i + run < data.size() && run < 32767 && data[i + run] == data[i]) ++run;
    // Short runs are only stepped over; literalStart stays behind, so they join the next literal
    // stretch.
    if (run < 6) {
      i += run;
      continue;
    }
    flush(i);
    appendRunBlock(out, data[i], static_cast<uint16_t>(run));
    counted();
    i += run;
    literalStart = i;
  }
  flush(data.size());
  return out;
}

Bytes copyqmHeader(std::span<const uint8_t> parameterBlock, uint8_t storedCylinders,
                   uint8_t cylinders, uint16_t commentLength) {
  if (parameterBlock.size() != 17) throw std::invalid_argument("parameter block size");
  Bytes header(133, 0);
  header[0] = 'C';
  header[1] = 'Q';
  header[2] = 0x14;
  std::copy(parameterBlock.begin(), parameterBlock.end(), header.begin() + 3);
  header[90] = storedCylinders;
  header[91] = cylinders;
  put16(header, 0x6F, commentLength);
  return header;
}

Bytes writeCopyqm(std::span<const uint8_t> raw, const CopyqmOptions& options) {
  const uint8_t sectorsPerTrack = raw[24];
  const size_t sideBytes = sectorsPerTrack * kSectorBytes;
  const size_t cylinders = raw.size() / (2 * sideBytes);
  const size_t stored =
      options.storedCylinders < 0 ? cylinders : static_cast<size_t>(options.storedCylinders);
  Bytes file =
      copyqmHeader(raw.subspan(11, 17), static_cast<uint8_t>(stored),
                   static_cast<uint8_t>(cylinders), static_cast<uint16_t>(options.comment.size()));
  file.insert(file.end(), options.comment.begin(), options.comment.end());
  const auto data = raw.first(std::min(raw.size(), stored * 2 * sideBytes));
  if (options.layout == CopyqmLayout::Stream) {
    // The data goes in whole, so runs can cross side ends. A 0 count follows every seventh block.
    const Bytes blocks = copyqmBlocks(data, 1000, 7);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
  }
  for (size_t side = 0; side < stored * 2; ++side) {
    const Bytes blocks = copyqmBlocks(sideOf(data, sectorsPerTrack, side));
    file.insert(file.end(), blocks.begin(), blocks.end());
    appendEndBlock(file);
  }
  return file;
}

}  // namespace flopex::testing
