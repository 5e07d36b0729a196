#include "formats/copyqm_format.h"

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <vector>

#include "core/byte_view.h"
#include "core/dos_arithmetic.h"
#include "core/image_format.h"
#include "core/read_window.h"
#include "formats/copyqm_blocks.h"
#include "formats/track_side_reader.h"

namespace flopex {

namespace {

constexpr int32_t kHeaderBytes = 133;
constexpr size_t kParameterBlockAt = 3;
constexpr size_t kStoredCylindersAt = 90;
constexpr size_t kCylindersAt = 91;
// The comment the copier lets the user add lies between header and data.
constexpr size_t kCommentLengthAt = 0x6F;
constexpr uint8_t kMostCylinders = 82;

// Counts, run bytes and literals are mostly a few bytes each, so reading
// every one by itself would cost a host call per block. The image instead
// reads its file 16 KiB at a time and serves the blocks from there.
constexpr size_t kBlockWindowBytes = 16384;

// The image file seen as the place the blocks are read from.
class FileBlockSource final : public CopyqmBlockSource {
 public:
  FileBlockSource(ImageFile& file, ReadWindow& window) : file_(file), window_(window) {}
  bool readAt(uint64_t position, std::span<uint8_t> bytes) override {
    return position <= INT32_MAX && window_.read(file_, static_cast<int32_t>(position), bytes);
  }

 private:
  ImageFile& file_;
  ReadWindow& window_;
};

// The blocks of a COPYQM image form one stream: imaged sector s is bytes
// s × 512 to s × 512 + 511 of what they decode to, and every sector beyond
// the decoded data reads as filler. To expand one track side at a time, the
// reader notes, while it scans the counts, the block in which each side
// begins and how much of that block belongs to the side before.
class CopyqmImage final : public TrackSideImage {
 public:
  using TrackSideImage::TrackSideImage;

  static bool probe(ImageFile& file) {
    if (!file.ok() || file.size() <= kHeaderBytes) return false;
    std::array<uint8_t, 2> signature{};
    return file.readAt(0, signature) && signature[0] == 'C' && signature[1] == 'Q';
  }

 protected:
  bool readGeometry() override {
    std::array<uint8_t, kHeaderBytes> headerBytes{};
    if (!file_.readAt(0, headerBytes)) return false;
    const ByteView header(headerBytes);
    DiskGeometry& geometry = layout_.geometry;
    geometry.setParameterBlock(header.sub(kParameterBlockAt, kParameterBlockBytes));
    geometry.computeFirstDataSector();

    const uint8_t storedCylinders = header.u8(kStoredCylindersAt);
    const uint8_t cylinders = header.u8(kCylindersAt);
    if (!setSectorsPerTrack(geometry.sectorsPerTrack) || cylinders > kMostCylinders ||
        storedCylinders > kMostCylinders) {
      return false;
    }
    trackCount = wrap16(cylinders * 2);
    // Stored cylinders past the diskette's last one would only hold sectors
    // that no request can reach.
    const size_t storedSides = std::min(storedCylinders, cylinders) * 2u;

    const int32_t fileBytes = file_.size();
    if (fileBytes < 0) return false;
    const auto streamStart = static_cast<uint32_t>(kHeaderBytes + header.u16(kCommentLengthAt));
    std::array<CopyqmSideStart, kTrackEntries> starts{};
    FileBlockSource source(file_, blockWindow);
    const auto scan = locateCopyqmSides(source, streamStart, static_cast<uint32_t>(fileBytes),
                                        trackBytes, std::span(starts).first(storedSides));
    if (!scan) return false;
    for (size_t side = 0; side < scan->sidesReached; ++side) {
      trackOffsets[side] = starts[side].blockPosition;
      trackLeadBytes[side] = starts[side].leadBytes;
    }
    streamEnd = scan->end;
    takeTrackBuffer();
    return true;
  }

  DiskType findDiskType() override { return bootSectorDiskType(layout_.geometry); }

  // A stored side's sectors beyond where the stream ended are filler too.
  bool sectorLeftOut(uint16_t sector) const override {
    if (TrackSideImage::sectorLeftOut(sector)) return true;
    const uint16_t sectorsPerTrack = layout_.geometry.sectorsPerTrack;
    const uint32_t side = sector / sectorsPerTrack;
    return side < kTrackEntries && (sector % sectorsPerTrack) * kSectorBytes >= decodedBytes[side];
  }

 private:
  static_assert(kTrackEntries > kMostCylinders * 2);

  // Sides from trackCount on lie beyond the imaged diskette.
  bool sideInTable(uint16_t side) const override { return side < trackCount; }

  bool expandSide(uint16_t side) override {
    FileBlockSource source(file_, blockWindow);
    const auto written = decodeCopyqmSide(source, {trackOffsets[side], trackLeadBytes[side]},
                                          streamEnd, trackBuffer);
    if (!written) return false;
    decodedBytes[side] = static_cast<uint32_t>(*written);
    // The stream ended inside this side: the rest is not stored.
    std::fill(trackBuffer.begin() + static_cast<std::ptrdiff_t>(*written), trackBuffer.end(),
              kFiller);
    return true;
  }

  // trackOffsets holds the file position of the block in which each side
  // begins; this the decoded bytes of that block before the side.
  std::array<uint32_t, kTrackEntries> trackLeadBytes{};
  // The bytes each stored side decoded to, once it was expanded.
  std::array<uint32_t, kTrackEntries> decodedBytes{};
  uint32_t streamEnd = 0;  // position after the last block that holds a stored side
  ReadWindow blockWindow{kBlockWindowBytes};
};

}  // namespace

const ImageFormat& copyqmFormat() {
  static const ImageFormatOf<CopyqmImage> format;
  return format;
}

}  // namespace flopex
