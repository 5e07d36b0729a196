#include "formats/copyqm_format.h"

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <vector>

#include "core/byte_view.h"
#include "core/dos_arithmetic.h"
#include "core/image_file.h"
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
// every one by itself would cost a host call per block. The reader instead
// reads the image 16 KiB at a time and serves the blocks from there. The
// window is keyed by file position only, which is sound because it only
// ever holds bytes of the file that the reader's last readGeometry was
// given: readGeometry, loadTables and readCluster each read that one file
// through a handle of their own, and the window is emptied whenever the
// reader forgets its image (at the start of every readGeometry) or is
// released.
class BlockWindow {
 public:
  static constexpr size_t kBytes = 16384;

  // Exactly bytes.size() bytes at the position, from the window where it
  // holds them, else read into a new window that starts there; what no
  // window can hold is read exactly.
  bool read(ImageFiles& files, Handle file, int32_t position, std::span<uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kBytes) {
      return ImageFile::readExactAt(files, file, position, bytes);
    }
    if (!holds(position, bytes.size())) fill(files, file, position);
    if (!holds(position, bytes.size())) return ImageFile::readExactAt(files, file, position, bytes);
    const auto from = static_cast<std::ptrdiff_t>(position - start_);
    std::copy_n(bytes_.begin() + from, bytes.size(), bytes.begin());
    return true;
  }

  void forget() {
    bytes_ = {};
    start_ = 0;
    held_ = 0;
  }

 private:
  bool holds(int32_t position, size_t count) const {
    return position >= start_ && static_cast<size_t>(position - start_) <= held_ &&
           count <= held_ - static_cast<size_t>(position - start_);
  }

  // What the file holds from the position on, up to the window's size;
  // nothing when the seek or the read fails.
  void fill(ImageFiles& files, Handle file, int32_t position) {
    bytes_.resize(kBytes);
    start_ = position;
    held_ = 0;
    if (!files.seek(file, position)) return;
    const int32_t got = files.readUpTo(file, bytes_);
    if (got > 0) held_ = static_cast<size_t>(got);
  }

  std::vector<uint8_t> bytes_;
  int32_t start_ = 0;
  size_t held_ = 0;
};

// The image file seen as the place the blocks are read from.
class FileBlockSource final : public CopyqmBlockSource {
 public:
  FileBlockSource(ImageFiles& files, Handle file, BlockWindow& window)
      : files_(files), file_(file), window_(window) {}
  bool readAt(uint64_t position, std::span<uint8_t> bytes) override {
    return position <= INT32_MAX && window_.read(files_, file_, static_cast<int32_t>(position), bytes);
  }

 private:
  ImageFiles& files_;
  Handle file_;
  BlockWindow& window_;
};

// The blocks of a COPYQM image form one stream: imaged sector s is bytes
// s × 512 to s × 512 + 511 of what they decode to, and every sector beyond
// the decoded data reads as filler. To expand one track side at a time, the
// reader notes, while it scans the counts, the block in which each side
// begins and how much of that block belongs to the side before.
class CopyqmReader final : public TrackSideReader {
 public:
  bool probe(ReaderContext& context, const std::string& name) override {
    ImageFile file(context.files, name);
    if (!file.ok() || file.size() <= kHeaderBytes) return false;
    std::array<uint8_t, 2> signature{};
    return file.readAt(0, signature) && signature[0] == 'C' && signature[1] == 'Q';
  }

  bool readGeometry(ReaderContext& context, const std::string& name, ImageLayout& layout) override {
    forgetImage();
    ImageFile file(context.files, name);
    if (!file.ok()) return false;
    std::array<uint8_t, kHeaderBytes> headerBytes{};
    if (!file.readAt(0, headerBytes)) return false;
    const ByteView header(headerBytes);
    DiskGeometry& geometry = layout.geometry;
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

    const int32_t fileBytes = file.size();
    if (fileBytes < 0) return false;
    const auto streamStart = static_cast<uint32_t>(kHeaderBytes + header.u16(kCommentLengthAt));
    std::array<CopyqmSideStart, kTrackEntries> starts{};
    FileBlockSource source(context.files, file.handle(), blockWindow);
    const auto scan = locateCopyqmSides(source, streamStart, static_cast<uint32_t>(fileBytes),
                                        trackBytes, std::span(starts).first(storedSides));
    if (!scan) return false;
    for (size_t side = 0; side < scan->sidesReached; ++side) {
      trackOffsets[side] = starts[side].blockPosition;
      trackLeadBytes[side] = starts[side].leadBytes;
    }
    streamEnd = scan->end;
    becomeReady();
    return true;
  }

  DiskType diskType(ReaderContext&, const std::string&, const ImageLayout& layout) override {
    return bootSectorDiskType(layout.geometry);
  }

  bool release(ReaderContext& context) override {
    blockWindow.forget();
    return TrackSideReader::release(context);
  }

 private:
  static_assert(kTrackEntries > kMostCylinders * 2);

  // Nothing of an earlier image is consulted again: the reader is not
  // ready, holds no buffer and every table entry is 0.
  void forgetImage() override {
    TrackSideReader::forgetImage();
    trackLeadBytes.fill(0);
    streamEnd = 0;
    blockWindow.forget();
  }

  // Sides from trackCount on lie beyond the imaged diskette.
  bool sideInTable(uint16_t side) const override { return side < trackCount; }

  bool expandSide(ImageFiles& files, Handle file, uint16_t side) override {
    FileBlockSource source(files, file, blockWindow);
    const auto written = decodeCopyqmSide(source, {trackOffsets[side], trackLeadBytes[side]},
                                          streamEnd, trackBuffer);
    if (!written) return false;
    // The stream ended inside this side: the rest is not stored.
    std::fill(trackBuffer.begin() + static_cast<std::ptrdiff_t>(*written), trackBuffer.end(),
              kFiller);
    return true;
  }

  // trackOffsets holds the file position of the block in which each side
  // begins; this the decoded bytes of that block before the side.
  std::array<uint32_t, kTrackEntries> trackLeadBytes{};
  uint32_t streamEnd = 0;  // position after the last block that holds a stored side
  BlockWindow blockWindow;  // bytes of this image only
};

}  // namespace

std::unique_ptr<FormatHandler> makeCopyqmReader() { return std::make_unique<CopyqmReader>(); }

}  // namespace flopex
