// Each decoder and sector mapping alone, writing into an output buffer of
// fixed size that AddressSanitizer guards on both sides. The first input
// byte picks the decoder, the next four its parameters, the rest is its
// input:
//   0  the HD-COPY record code, against a plain reference decoder
//   1  the COPYQM block code from a lead, against a whole-stream decode
//   2  COPYQM side location, then each side decoded from where it begins
//   3-8  readSectors of the readers of codes 1 to 6 (DUP, DISKDUPE, HD-COPY,
//        QCOPY, COPYQM, HD-COPY 1.7α) over the rest as an image file
//   9    TeleDisk's LZHUF expansion, and a round trip through the test encoder
//   10   TeleDisk's 1.x LZW expansion, and a round trip likewise
//   11   one TeleDisk data block into a sector of a size code's bytes
//   12   a TeleDisk image parsed and its sectors placed
//   13   an ImageDisk image parsed and its sectors placed
//   14-15 readSectors of the TeleDisk and ImageDisk readers (codes 16, 17)

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/byte_view.h"
#include "core/format_registry.h"
#include "core/image_file.h"
#include "formats/copyqm_blocks.h"
#include "formats/format_table.h"
#include "formats/hdcopy_record.h"
#include "formats/container_limits.h"
#include "formats/imagedisk_parser.h"
#include "formats/sector_mapped_reader.h"
#include "formats/sector_placement.h"
#include "formats/teledisk_decompression.h"
#include "formats/teledisk_parser.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/container_writers.h"

namespace {

using namespace flopex;
using Bytes = std::vector<uint8_t>;

constexpr size_t kParameterBytes = 4;
constexpr size_t kSectorBytes = 512;
constexpr size_t kMappedOutputBytes = 16 * 1024;

struct Input {
  uint8_t selector;  // 0 to 15
  uint16_t first;   // parameter bytes 1-2
  uint16_t second;  // parameter bytes 3-4
  ByteView rest;
};

// --- HD-COPY records ---

// The record code as its header describes it, written plainly.
std::optional<Bytes> referenceHdCopy(ByteView record, size_t capacity) {
  if (record.size() < 2) return std::nullopt;
  const auto bytes = record.span();
  const uint8_t marker = bytes[0];
  Bytes out;
  for (size_t i = 1; i < bytes.size();) {
    if (bytes[i] != marker) {
      if (out.size() >= capacity) return std::nullopt;
      out.push_back(bytes[i++]);
      continue;
    }
    if (bytes.size() - i < 3) return std::nullopt;
    const size_t count = bytes[i + 2];
    if (count > capacity - out.size()) return std::nullopt;
    out.insert(out.end(), count, bytes[i + 1]);
    i += 3;
  }
  return out;
}

void fuzzHdCopyRecord(const Input& in) {
  // A side of 1 to 127 sectors, as the header's sectors per track allow.
  Bytes side((in.first % 127 + 1) * kSectorBytes, 0xA5);
  const auto written = expandHdCopyRecord(in.rest, side);
  const auto expected = referenceHdCopy(in.rest, side.size());
  fuzz::require(written.has_value() == expected.has_value(), "HD-COPY record: success differs");
  if (!written) return;
  fuzz::require(*written == expected->size(), "HD-COPY record: length differs");
  fuzz::require(std::equal(expected->begin(), expected->end(), side.begin()),
                "HD-COPY record: bytes differ");
}

// --- COPYQM blocks ---

class MemorySource final : public CopyqmBlockSource {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
  bool readAt(uint64_t position, std::span<uint8_t> out) override {
    if (position > bytes_.size() || !bytes_.has(position, out.size())) return false;
    const auto stored = bytes_.sub(position, out.size()).span();
    std::copy(stored.begin(), stored.end(), out.begin());
    return true;
  }

 private:
  ByteView bytes_;
};

// Decodes every block from start on, plainly, until `enough` bytes are out
// or the blocks reach end; nothing when a block is cut off. A count of
// -32768 is a run of 32768.
std::optional<Bytes> referenceCopyqm(ByteView stream, uint64_t start, uint64_t end, size_t enough) {
  Bytes out;
  uint64_t position = start;
  while (out.size() < enough && position < end) {
    if (!stream.has(position, 2)) return std::nullopt;
    const int16_t count = stream.s16(position);
    position += 2;
    if (count >= 0) {
      if (!stream.has(position, static_cast<size_t>(count))) return std::nullopt;
      const auto literal = stream.sub(position, static_cast<size_t>(count)).span();
      out.insert(out.end(), literal.begin(), literal.end());
      position += static_cast<uint64_t>(count);
    } else {
      if (!stream.has(position, 1)) return std::nullopt;
      out.insert(out.end(), static_cast<size_t>(-int32_t{count}), stream.u8(position));
      position += 1;
    }
  }
  return out;
}

void requireSameDecoding(const std::optional<size_t>& written, std::span<const uint8_t> got,
                         const std::optional<Bytes>& all, size_t lead, const char* what) {
  // The reference reads every block it passes; the decoder may skip the
  // data of blocks inside the lead, so only its failures must be shared.
  if (!all) return;
  fuzz::require(written.has_value(), std::string(what) + ": fails where the stream decodes");
  const size_t available = all->size() > lead ? all->size() - lead : 0;
  fuzz::require(*written == std::min(available, got.size()), std::string(what) + ": length differs");
  if (*written == 0) return;
  fuzz::require(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(*written),
                           all->begin() + static_cast<std::ptrdiff_t>(lead)),
                std::string(what) + ": bytes differ");
}

void fuzzCopyqmBlocks(const Input& in) {
  Bytes out((in.second % 36 + 1) * kSectorBytes, 0xA5);
  const uint32_t lead = in.first;
  const auto written = decodeCopyqmBlocks(in.rest, lead, out);
  if (written) fuzz::require(*written <= out.size(), "COPYQM blocks: more than the buffer");
  const auto all = referenceCopyqm(in.rest, 0, in.rest.size(), lead + out.size());
  requireSameDecoding(written, out, all, lead, "COPYQM blocks");
}

void fuzzCopyqmSides(const Input& in) {
  const uint32_t sideBytes = (in.first % 36 + 1) * kSectorBytes;
  std::array<CopyqmSideStart, 8> sides{};
  const size_t sideCount = in.second % sides.size() + 1;
  const uint32_t streamStart = (in.second >> 8) % 64;
  const auto limit = static_cast<uint32_t>(in.rest.size());
  MemorySource source(in.rest);
  const auto scan =
      locateCopyqmSides(source, streamStart, limit, sideBytes, std::span(sides).first(sideCount));
  if (!scan) return;
  fuzz::require(scan->sidesReached <= sideCount, "COPYQM scan: more sides than asked");
  fuzz::require(scan->end <= limit, "COPYQM scan: ends beyond the stream");
  const auto all = referenceCopyqm(in.rest, streamStart, scan->end, sideCount * sideBytes);
  fuzz::require(all.has_value(), "COPYQM scan: accepted a stream that does not decode");
  for (size_t side = 0; side < scan->sidesReached; ++side) {
    Bytes out(sideBytes, 0xA5);
    const auto written = decodeCopyqmSide(source, sides[side], scan->end, out);
    fuzz::require(written.has_value(), "COPYQM side: a located side fails to decode");
    requireSameDecoding(written, out, all, side * sideBytes, "COPYQM side");
  }
}

// --- Sector mappings of the readers with their own tables ---

void fuzzSectorMapping(const Input& in, FormatCode code) {
  MemoryHost dos;
  const auto file = in.rest.span();
  fuzz::putImage(dos, file.data(), file.size());
  FormatRegistry registry(formatTable());
  const ImageFormat& format = registry.format(code);
  const std::string name = fuzz::kImageName;
  {
    ImageFile file(dos, name);
    format.probe(file);
  }
  {
    const auto image = format.open(ImageFile(dos, name), OpenRequest{code, 0}, ImageLayout{});
    image->tables();
    // Only an image whose geometry was read maps sectors.
    if (auto* mapped = dynamic_cast<SectorMappedImage*>(image.get())) {
      Bytes dest(kMappedOutputBytes, 0xA5);
      const uint16_t count = in.second % 64;
      // The asked range, the boot sector, and a range across the 16-bit wrap.
      const std::array<std::pair<uint16_t, uint16_t>, 3> ranges{
          {{in.first, count}, {0, 1}, {0xFFFE, 4}}};
      for (const auto& [first, sectors] : ranges) {
        mapped->readImagedSectors(first, sectors, dest);
      }
    }
  }
  fuzz::require(dos.openHandles() == 0, "a reader left a handle open");
  fuzz::require(dos.handleMisuses() == 0, "a reader used a handle that was not open");
}

// --- TeleDisk and ImageDisk ---

// The test encoders search by brute force: a round trip takes the first
// bytes only.
constexpr size_t kRoundTripBytes = 512;

void fuzzExpansion(const Input& in, bool lzhuf) {
  const size_t limit = in.first % 65536;
  const auto rest = in.rest.span();
  const Bytes out = lzhuf ? expandLzhuf(rest, limit) : expandTeledisk1x(rest, limit);
  fuzz::require(out.size() <= limit, "TeleDisk expansion: past the limit");
  const Bytes original(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(rest.size(), kRoundTripBytes)));
  const Bytes packed = lzhuf ? testing::compressLzhuf(original) : testing::compressTeledisk1x(original);
  const Bytes back = lzhuf ? expandLzhuf(packed, original.size()) : expandTeledisk1x(packed, original.size());
  fuzz::require(back == original, "TeleDisk expansion: the round trip differs");
}

void fuzzTeleDiskBlock(const Input& in) {
  Bytes sector(sectorBytesOfCode(static_cast<uint8_t>(in.first % 7)), 0xA5);
  decodeTeleDiskBlock(static_cast<uint8_t>(in.second % 4), in.rest.span(), sector);
  fuzz::require(sector.size() == sectorBytesOfCode(static_cast<uint8_t>(in.first % 7)),
                "TeleDisk block: the sector changed size");
}

void requireBoundedDisk(const RecordedDisk& disk) {
  fuzz::require(disk.tracks.size() <= kMostTracks, "container: more tracks than a diskette");
  for (const RecordedTrack& track : disk.tracks) {
    size_t held = 0;
    for (const RecordedSector& sector : track.sectors) {
      held += sector.data.size();
      fuzz::require(sector.data.empty() || sector.data.size() == sector.bytes,
                    "container: a sector's data is not its size");
    }
    fuzz::require(held <= kMostTrackDataBytes, "container: a track holds more than a diskette's");
  }
  const PlacedImage placed = placeRecordedDisk(disk);
  const PlainLayout& layout = placed.layout;
  fuzz::require(placed.bytes.size() == size_t{layout.totalSectors} * layout.sectorBytes,
                "placement: bytes and sectors differ");
  fuzz::require(placed.soundness.size() == layout.totalSectors, "placement: soundness and sectors differ");
  fuzz::require(placed.bytes.size() <= kMostCylinders * kMostHeads * kMostTrackDataBytes,
                "placement: more than a diskette holds");
  fuzz::require(placed.storedEnd <= layout.totalSectors, "placement: stored end beyond the image");
}

void fuzzTeleDiskImage(const Input& in) {
  const auto image = parseTeleDisk(in.rest.span());
  if (image) requireBoundedDisk(image->disk);
}

void fuzzImageDiskImage(const Input& in) {
  const auto image = parseImageDisk(in.rest.span());
  if (image) requireBoundedDisk(image->disk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + kParameterBytes) return 0;
  const ByteView bytes(std::span(data, size));
  const Input in{static_cast<uint8_t>(data[0] % 16), bytes.u16(1), bytes.u16(3), bytes.sub(5, size - 5)};
  switch (in.selector) {
    case 0: fuzzHdCopyRecord(in); break;
    case 1: fuzzCopyqmBlocks(in); break;
    case 2: fuzzCopyqmSides(in); break;
    case 9: fuzzExpansion(in, true); break;
    case 10: fuzzExpansion(in, false); break;
    case 11: fuzzTeleDiskBlock(in); break;
    case 12: fuzzTeleDiskImage(in); break;
    case 13: fuzzImageDiskImage(in); break;
    case 14: fuzzSectorMapping(in, 16); break;
    case 15: fuzzSectorMapping(in, 17); break;
    default: fuzzSectorMapping(in, static_cast<FormatCode>(in.selector - 2)); break;
  }
  return 0;
}
