#include "tests/support/reordered_writers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace flopex::testing {

namespace {

constexpr size_t kSector = 512;
constexpr uint8_t kFiller = 0xF6;

void put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

uint16_t get16(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

// Sectors first to first + count - 1 of the raw image, padded with F6h
// where the image ends early.
std::vector<uint8_t> rawSectors(const std::vector<uint8_t>& raw, size_t first, size_t count) {
  std::vector<uint8_t> out(count * kSector, kFiller);
  const size_t begin = first * kSector;
  if (begin < raw.size()) {
    const size_t length = std::min(out.size(), raw.size() - begin);
    std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(begin), length, out.begin());
  }
  return out;
}

// The one value every byte has, if there is one.
std::optional<uint8_t> singleByte(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return std::nullopt;
  const uint8_t first = bytes.front();
  if (std::all_of(bytes.begin(), bytes.end(), [first](uint8_t b) { return b == first; })) {
    return first;
  }
  return std::nullopt;
}

void append(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes) {
  file.insert(file.end(), bytes.begin(), bytes.end());
}

size_t unitsFor(uint32_t sectors, uint32_t unitSectors) {
  return (sectors + unitSectors - 1) / unitSectors;
}

RawImageGeometry checkedGeometry(const std::vector<uint8_t>& raw) {
  RawImageGeometry g = rawImageGeometry(raw);
  if (g.bytesPerSector != kSector) throw std::invalid_argument("sectors must have 512 bytes");
  if (g.sectorsPerTrack == 0) throw std::invalid_argument("no sectors per track");
  return g;
}

}  // namespace

RawImageGeometry rawImageGeometry(const std::vector<uint8_t>& raw) {
  if (raw.size() < kSector) throw std::invalid_argument("raw image shorter than a boot sector");
  RawImageGeometry g;
  g.bytesPerSector = get16(raw, 11);
  g.mediaDescriptor = raw.at(21);
  g.sectorsPerTrack = get16(raw, 24);
  g.headCount = get16(raw, 26);
  g.sectorCount = static_cast<uint32_t>((raw.size() + kSector - 1) / kSector);
  return g;
}

uint8_t dupDiskTypeByte(const RawImageGeometry& g) {
  const auto key = static_cast<uint16_t>(g.mediaDescriptor * 256 + g.sectorsPerTrack);
  switch (key) {
    case 0xFD09:
      return 1;
    case 0xF909:
      return 2;
    case 0xF90F:
      return 3;
    case 0xF012:
    case 0xF812:
      return 4;
    default:
      return 0;
  }
}

uint8_t diskdupeTypeByte(const RawImageGeometry& g) {
  // The slot must hold a track; the capacity follows the media where the
  // slot length alone does not tell 360K from 720K.
  if (g.sectorsPerTrack <= 9) return g.mediaDescriptor == 0xF9 ? 3 : 1;
  if (g.sectorsPerTrack <= 15) return 2;
  if (g.sectorsPerTrack <= 18) return 4;
  return 5;
}

// DUP: a 1536-byte header with the signature, the disk-type byte and one
// 8-byte entry per cylinder; stored cylinders follow, first side then
// second. The formats count two sides per cylinder whatever the boot
// sector's head count says, and so does the writer.
std::vector<uint8_t> writeDupImage(const std::vector<uint8_t>& raw, const DupOptions& options) {
  const RawImageGeometry g = checkedGeometry(raw);
  const uint32_t side = g.sectorsPerTrack;
  if (options.wideTrackLayout && side != 15) {
    throw std::invalid_argument("the wide layout holds 15-sector tracks");
  }
  const size_t cylinders = unitsFor(g.sectorCount, 2 * side);
  if (cylinders > 80) throw std::invalid_argument("DUP holds 80 cylinders");

  std::vector<uint8_t> file(1536, 0);
  constexpr std::string_view kText = "Image file of a diskette by THE DUPLICATOR";
  std::memcpy(file.data(), kText.data(), kText.size());
  file[74] = options.diskTypeByte.value_or(options.wideTrackLayout ? 4 : dupDiskTypeByte(g));
  for (size_t c = 0; c < 80; ++c) {
    const size_t entry = 96 + c * 8;
    if (c >= cylinders) {  // beyond the diskette: read as filler
      put16(file, entry + 2, 2);
      file[entry + 6] = kFiller;
      continue;
    }
    const auto cylinder = rawSectors(raw, c * 2 * side, 2 * side);
    const auto fill = singleByte(cylinder);
    // Cylinder 0 stays: the boot sector is read at offset 1536, not through
    // the table.
    if (options.leaveOutFilledCylinders && fill && c != 0) {
      put16(file, entry + 2, 2);
      file[entry + 6] = *fill;
      continue;
    }
    put16(file, entry + 4, static_cast<uint16_t>(file.size() / kSector));
    if (options.wideTrackLayout) {
      const std::vector<uint8_t> padding(3 * kSector, kFiller);
      append(file, std::vector<uint8_t>(cylinder.begin(), cylinder.begin() + 15 * kSector));
      append(file, padding);
      append(file, std::vector<uint8_t>(cylinder.begin() + 15 * kSector, cylinder.end()));
      append(file, padding);
    } else {
      append(file, cylinder);
    }
  }
  return file;
}

// DISKDUPE: slot 0 holds the header with the type byte and one 6-byte entry
// per track (both sides counted); each stored track fills the slot that its
// entry names.
std::vector<uint8_t> writeDiskdupeImage(const std::vector<uint8_t>& raw,
                                        const DiskdupeOptions& options) {
  const RawImageGeometry g = checkedGeometry(raw);
  if (options.wideSlots && g.sectorsPerTrack != 15) {
    throw std::invalid_argument("wide slots hold 15-sector tracks");
  }
  const uint8_t type = options.typeByte.value_or(options.wideSlots ? 4 : diskdupeTypeByte(g));
  size_t trackBytes = 0;
  switch (type) {
    case 1:
    case 3:
      trackBytes = 4608;
      break;
    case 2:
      trackBytes = 7680;
      break;
    case 4:
      trackBytes = 9216;
      break;
    case 5:
      trackBytes = 18432;
      break;
    default:
      throw std::invalid_argument("type byte has no slot length");
  }
  if (g.sectorsPerTrack * kSector > trackBytes) {
    throw std::invalid_argument("track longer than its slot");
  }
  const size_t tracks = unitsFor(g.sectorCount, g.sectorsPerTrack);
  if (tracks > 160) throw std::invalid_argument("DISKDUPE holds 160 tracks");

  std::vector<uint8_t> header(trackBytes, 0);
  header[0] = 'I';
  header[1] = 'M';
  header[10] = type;
  // Which tracks take slots, in track order; the filled ones do not.
  std::vector<size_t> stored;
  for (size_t t = 0; t < tracks; ++t) {
    const size_t entry = 100 + t * 6;
    const auto track = rawSectors(raw, t * g.sectorsPerTrack, g.sectorsPerTrack);
    const auto fill = singleByte(track);
    if (options.leaveOutFilledTracks && fill && t != 0) {
      header[entry] = *fill == kFiller ? 0 : 2;
      header[entry + 1] = *fill == kFiller ? 0 : *fill;
      continue;
    }
    stored.push_back(t);
  }
  if (stored.size() > 255) throw std::invalid_argument("more tracks than slots");
  // Slot numbers in track order, or reversed after track 0.
  std::vector<size_t> slotOf(tracks, 0);
  for (size_t n = 0; n < stored.size(); ++n) {
    const bool reversed = options.slotsOutOfTrackOrder && n > 0;
    slotOf[stored[n]] = reversed ? stored.size() - n + 1 : n + 1;
  }
  for (size_t t : stored) {
    header[100 + t * 6] = 1;
    header[100 + t * 6 + 1] = static_cast<uint8_t>(slotOf[t]);
  }
  std::vector<uint8_t> file = header;
  file.resize(trackBytes * (stored.size() + 1), kFiller);
  for (size_t t : stored) {
    const auto track = rawSectors(raw, t * g.sectorsPerTrack, g.sectorsPerTrack);
    std::copy(track.begin(), track.end(),
              file.begin() + static_cast<std::ptrdiff_t>(slotOf[t] * trackBytes));
  }
  return file;
}

// QCOPY: an 86-byte map, one byte per cylinder, then the stored cylinders
// in order without gaps.
std::vector<uint8_t> writeQcopyImage(const std::vector<uint8_t>& raw, const QcopyOptions& options) {
  const RawImageGeometry g = checkedGeometry(raw);
  const uint32_t cylinderSectors = 2u * g.sectorsPerTrack;
  const size_t cylinders = unitsFor(g.sectorCount, cylinderSectors);
  if (cylinders > 86) throw std::invalid_argument("QCOPY holds 86 cylinders");
  std::vector<uint8_t> file(86, 0);
  for (size_t c = 0; c < cylinders; ++c) {
    const auto cylinder = rawSectors(raw, c * cylinderSectors, cylinderSectors);
    const auto fill = singleByte(cylinder);
    if (options.leaveOutFilledCylinders && fill == kFiller && c != 0) continue;
    file[c] = 1;
    append(file, cylinder);
  }
  return file;
}

}  // namespace flopex::testing
