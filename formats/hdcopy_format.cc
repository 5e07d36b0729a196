#include "formats/hdcopy_format.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/byte_view.h"
#include "core/dos_arithmetic.h"
#include "formats/hdcopy_record.h"
#include "formats/track_side_reader.h"

namespace flopex {

namespace {

constexpr uint8_t kHighestLastCylinder = 81;
constexpr size_t kMapBytes = 168;
constexpr size_t kLongestProbe = 166;

// Where one version of the copier keeps its header, its track map and its
// first record, and how its files are known.
struct HdCopyLayout {
  int32_t headerBytes;  // a file must be longer than this
  size_t probeBytes;    // bytes from offset 0 that the recognition test looks at
  bool (*recognises)(std::span<const uint8_t> start);
  int32_t headerOffset;  // last cylinder number, then sectors per track
  int32_t mapOffset;
  int32_t firstRecordOffset;
};

bool hasSignature(std::span<const uint8_t> start) {
  const ByteView bytes(start);
  return bytes.u8(0) == 0xFF && bytes.u8(1) == 0x18;
}

// The 1.7α files carry no signature: a plausible geometry and a map of
// nothing but 0, 1 and 2 is all there is to go on.
bool looksLikeAlphaHeader(std::span<const uint8_t> start) {
  const ByteView bytes(start);
  const auto map = bytes.sub(2, bytes.size() - 2).span();
  return bytes.u8(0) >= 9 && bytes.u8(1) >= 9 &&
         std::all_of(map.begin(), map.end(), [](uint8_t entry) { return entry <= 2; });
}

constexpr HdCopyLayout kHdCopy17x{184, 2, hasSignature, 14, 16, 184};
constexpr HdCopyLayout kHdCopy17Alpha{166, 166, looksLikeAlphaHeader, 0, 2, 166};
static_assert(kHdCopy17x.probeBytes <= kLongestProbe && kHdCopy17Alpha.probeBytes <= kLongestProbe);

bool storedInMap(uint8_t entry) { return entry == 1 || entry == 2; }

class HdCopyImage final : public TrackSideImage {
 public:
  HdCopyImage(ImageFile&& file, const OpenRequest& request, const ImageLayout& previous,
              const HdCopyLayout& layout)
      : TrackSideImage(std::move(file), request, previous), version_(layout) {}

  static bool probe(ImageFile& file, const HdCopyLayout& layout) {
    if (!file.ok() || file.size() <= layout.headerBytes) return false;
    std::array<uint8_t, kLongestProbe> start{};
    const auto bytes = std::span(start).first(layout.probeBytes);
    return file.readAt(0, bytes) && layout.recognises(bytes);
  }

 protected:
  bool readGeometry() override {
    if (!buildTrackTable()) return false;
    takeTrackBuffer();
    std::array<uint8_t, kBootSectorBytes> bootSector{};
    if (!readImagedSectors(0, 1, bootSector)) return false;
    DiskGeometry& geometry = layout_.geometry;
    geometry.setFromBootSector(ByteView(bootSector));
    // Sectors are addressed with the boot sector's sectors per track from
    // here on; readImagedSectors refuses a value the track buffer was not
    // sized for.
    return geometry.sectorsPerTrack == headerSectors;
  }

  DiskType findDiskType() override {
    std::array<uint8_t, 2> header{};
    if (!file_.readAt(version_.headerOffset, header)) return DiskType::Unknown;
    // Last cylinder number in the low byte, sectors per track in the high.
    switch (ByteView(header).u16(0)) {
      case 0x0927:
        return DiskType::Disk360K;
      case 0x094F:
        return DiskType::Disk720K;
      case 0x0F4F:
        return DiskType::Disk1200K;
      case 0x124F:
        return DiskType::Disk1440K;
      default:
        return DiskType::Unknown;
    }
  }

 private:
  static_assert(kTrackEntries == (kHighestLastCylinder + 1) * 2 + 1 && kMapBytes >= kTrackEntries);

  // Reads the header and the track map and records where each stored
  // side's record starts; every record length is read, so a file cut off
  // inside the records fails here.
  bool buildTrackTable() {
    std::array<uint8_t, 2> header{};
    if (!file_.readAt(version_.headerOffset, header)) return false;
    const uint8_t lastCylinder = header[0];
    const uint8_t sectors = header[1];
    if (lastCylinder > kHighestLastCylinder || !setSectorsPerTrack(sectors)) return false;
    trackCount = wrap16((lastCylinder + 1) * 2);
    // readImagedSectors addresses sector 0 with this before the boot
    // sector is known.
    layout_.geometry.sectorsPerTrack = sectors;

    std::array<uint8_t, kMapBytes> trackMap{};
    if (!file_.readAt(version_.mapOffset, trackMap)) return false;
    auto position = static_cast<uint32_t>(version_.firstRecordOffset);
    for (uint16_t side = 0; side < trackCount; ++side) {
      if (!storedInMap(trackMap[side])) continue;
      trackOffsets[side] = position;
      std::array<uint8_t, 2> length{};
      if (!file_.readAt(static_cast<int32_t>(position), length)) return false;
      position += ByteView(length).u16(0) + 2u;
    }
    // The entry just past the last side points behind the records.
    trackOffsets[trackCount] = storedInMap(trackMap[trackCount]) ? position : 0;
    return true;
  }

  // The table also holds the entry just past the last side.
  bool sideInTable(uint16_t side) const override { return side <= trackCount; }

  bool expandSide(uint16_t side) override {
    const auto position = static_cast<int32_t>(trackOffsets[side]);
    std::array<uint8_t, 2> lengthField{};
    if (!file_.readAt(position, lengthField)) return false;
    // One record buffer serves every side of the image, rather than one
    // taken and given back per side; it grows to the longest record read,
    // and only the bytes just read for this record are looked at.
    const uint16_t length = ByteView(lengthField).u16(0);
    if (recordBuffer.size() < length) recordBuffer.resize(length);
    const auto record = std::span(recordBuffer).first(length);
    if (!file_.readAt(position + 2, record)) return false;
    // A record that expands to less than a side leaves the rest of the
    // buffer as it was.
    return expandHdCopyRecord(ByteView(record), trackBuffer).has_value();
  }

  // Where this file's version keeps its header, map and records.
  const HdCopyLayout version_;
  // The last record read.
  std::vector<uint8_t> recordBuffer;
};

// The factory of one version of the copier.
using HdCopyFormat = DescribedImageFormat<HdCopyImage, HdCopyLayout>;

}  // namespace

const ImageFormat& hdCopyFormat() {
  static const HdCopyFormat format(kHdCopy17x);
  return format;
}

const ImageFormat& hdCopyAlphaFormat() {
  static const HdCopyFormat format(kHdCopy17Alpha);
  return format;
}

}  // namespace flopex
