#include "formats/copyqm_format.h"

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <vector>

#include "core/byte_view.h"
#include "core/image_file.h"
#include "formats/copyqm_blocks.h"
#include "formats/sector_mapped_reader.h"

namespace flopex {

namespace {

constexpr uint8_t kFiller = 0xF6;  // what a sector that is not stored reads as
constexpr size_t kSectorBytes = 512;
constexpr uint16_t kNoTrack = 0xFFFF;
constexpr int32_t kHeaderBytes = 133;
constexpr size_t kParameterBlockAt = 3;
constexpr size_t kStoredCylindersAt = 90;
constexpr size_t kCylindersAt = 91;
// The comment the copier lets the user add lies between header and data.
constexpr size_t kCommentLengthAt = 0x6F;
constexpr uint8_t kMostCylinders = 82;
constexpr size_t kTrackEntries = 165;  // the sides of 82 cylinders, and one more
static_assert(kTrackEntries > kMostCylinders * 2);
// Sectors per track × 512 must fit the 16 bits of trackBytes.
constexpr uint16_t kSectorsLimit = 128;

// The image file seen as the place the blocks are read from.
class FileBlockSource final : public CopyqmBlockSource {
 public:
  FileBlockSource(DosServices& dos, Handle file) : dos_(dos), file_(file) {}
  bool readAt(uint64_t position, std::span<uint8_t> bytes) override {
    return position <= INT32_MAX &&
           ImageFile::readExactAt(dos_, file_, static_cast<int32_t>(position), bytes);
  }

 private:
  DosServices& dos_;
  Handle file_;
};

// The blocks of a COPYQM image form one stream: imaged sector s is bytes
// s × 512 to s × 512 + 511 of what they decode to, and every sector beyond
// the decoded data reads as filler. To expand one track side at a time, the
// reader notes, while it scans the counts, the block in which each side
// begins and how much of that block belongs to the side before.
class CopyqmReader final : public SectorMappedReader {
 public:
  bool probe(ReaderContext& context, const std::string& name) override {
    ImageFile file(context.dos, name);
    if (!file.ok() || file.size() <= kHeaderBytes) return false;
    std::array<uint8_t, 2> signature{};
    return file.readAt(0, signature) && signature[0] == 'C' && signature[1] == 'Q';
  }

  bool readGeometry(ReaderContext& context, const std::string& name) override {
    forgetImage();
    ImageFile file(context.dos, name);
    if (!file.ok()) return false;
    std::array<uint8_t, kHeaderBytes> headerBytes{};
    if (!file.readAt(0, headerBytes)) return false;
    const ByteView header(headerBytes);
    DiskGeometry& geometry = context.geometry();
    geometry.setParameterBlock(header.sub(kParameterBlockAt, kParameterBlockBytes));
    geometry.computeFirstDataSector();

    const uint8_t storedCylinders = header.u8(kStoredCylindersAt);
    const uint8_t cylinders = header.u8(kCylindersAt);
    headerSectors = geometry.sectorsPerTrack;
    if (headerSectors == 0 || headerSectors >= kSectorsLimit || cylinders > kMostCylinders ||
        storedCylinders > kMostCylinders) {
      return false;
    }
    trackBytes = static_cast<uint16_t>(headerSectors * kSectorBytes);
    trackCount = static_cast<uint16_t>(cylinders * 2);
    // Stored cylinders past the diskette's last one would only hold sectors
    // that no request can reach.
    const size_t storedSides = std::min(storedCylinders, cylinders) * 2u;

    const int32_t fileBytes = file.size();
    if (fileBytes < 0) return false;
    const auto streamStart = static_cast<uint32_t>(kHeaderBytes + header.u16(kCommentLengthAt));
    std::array<CopyqmSideStart, kTrackEntries> starts{};
    FileBlockSource source(context.dos, file.handle());
    const auto scan = locateCopyqmSides(source, streamStart, static_cast<uint32_t>(fileBytes),
                                        trackBytes, std::span(starts).first(storedSides));
    if (!scan) return false;
    for (size_t side = 0; side < scan->sidesReached; ++side) {
      trackOffsets[side] = starts[side].blockPosition;
      trackLeadBytes[side] = starts[side].leadBytes;
    }
    streamEnd = scan->end;

    trackBuffer.assign(trackBytes, 0);
    cachedTrack = kNoTrack;
    readerReady = true;
    return true;
  }

  DiskType diskType(ReaderContext& context, const std::string&) override {
    return bootSectorDiskType(context.geometry());
  }

  bool readSectors(ReaderContext& context, Handle file, uint16_t first, uint16_t count,
                   std::span<uint8_t> dest) override {
    if (count == 0) return true;
    const uint16_t sectorsPerTrack = context.geometry().sectorsPerTrack;
    // The track buffer holds the header's number of sectors; any other
    // number would address outside it.
    if (!readerReady || sectorsPerTrack != headerSectors ||
        trackBuffer.size() < sectorsPerTrack * kSectorBytes) {
      return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
      const auto sector = static_cast<uint16_t>(first + k);
      const size_t destOffset = k * kSectorBytes;
      if (dest.size() < destOffset + kSectorBytes) return false;
      if (!decodeTrack(context.dos, file, static_cast<uint16_t>(sector / sectorsPerTrack))) {
        return false;
      }
      const size_t sideOffset = (sector % sectorsPerTrack) * kSectorBytes;
      std::copy_n(trackBuffer.begin() + static_cast<std::ptrdiff_t>(sideOffset), kSectorBytes,
                  dest.begin() + static_cast<std::ptrdiff_t>(destOffset));
    }
    return true;
  }

  bool release(ReaderContext&) override {
    trackBuffer = {};
    readerReady = false;
    cachedTrack = kNoTrack;
    return true;
  }

 protected:
  bool ready() const override { return readerReady; }

 private:
  // Nothing of an earlier image is consulted again: the reader is not
  // ready, holds no buffer and every table entry is 0.
  void forgetImage() {
    trackBuffer = {};
    readerReady = false;
    cachedTrack = kNoTrack;
    trackOffsets.fill(0);
    trackLeadBytes.fill(0);
    trackCount = 0;
    streamEnd = 0;
  }

  // Makes trackBuffer hold track side `side`.
  bool decodeTrack(DosServices& dos, Handle file, uint16_t side) {
    if (side == cachedTrack) return true;
    // Sides from trackCount on lie beyond the imaged diskette.
    if (side >= trackCount) {
      cachedTrack = kNoTrack;
      return false;
    }
    if (trackOffsets[side] == 0) {
      std::fill(trackBuffer.begin(), trackBuffer.end(), kFiller);
      cachedTrack = side;
      return true;
    }
    // From here the buffer may hold part of a side that fails to expand.
    cachedTrack = kNoTrack;
    FileBlockSource source(dos, file);
    const auto written = decodeCopyqmSide(source, {trackOffsets[side], trackLeadBytes[side]},
                                          streamEnd, trackBuffer);
    if (!written) return false;
    // The stream ended inside this side: the rest is not stored.
    std::fill(trackBuffer.begin() + static_cast<std::ptrdiff_t>(*written), trackBuffer.end(),
              kFiller);
    cachedTrack = side;
    return true;
  }

  bool readerReady = false;
  // File position of the block in which each side begins (0: the side is
  // not in the file), and the decoded bytes of that block before the side.
  std::array<uint32_t, kTrackEntries> trackOffsets{};
  std::array<uint32_t, kTrackEntries> trackLeadBytes{};
  uint16_t trackCount = 0;
  uint16_t trackBytes = 0;
  uint16_t headerSectors = 0;  // the sectors per track trackBuffer is sized for
  uint32_t streamEnd = 0;      // position after the last block that holds a stored side
  std::vector<uint8_t> trackBuffer;
  uint16_t cachedTrack = kNoTrack;
};

}  // namespace

std::unique_ptr<FormatHandler> makeCopyqmReader() { return std::make_unique<CopyqmReader>(); }

}  // namespace flopex
