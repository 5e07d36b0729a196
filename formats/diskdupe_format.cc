#include "formats/diskdupe_format.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/dos_arithmetic.h"
#include "formats/sector_mapped_reader.h"

namespace flopex {

namespace {

constexpr std::array<uint8_t, 3> kDiskdupeMark{0x49, 0x4D, 0x00};  // "IM", 0
constexpr int32_t kTypeByteOffset = 10;
constexpr int32_t kTrackMapOffset = 100;
constexpr size_t kTrackEntries = 160;
constexpr size_t kTrackEntryBytes = 6;
constexpr uint8_t kTrackAbsent = 0;
constexpr uint8_t kTrackOneByte = 2;  // every byte of the track is entry byte 1
constexpr uint8_t kAbsentFill = 0xF6;

// One entry per track, both sides counted, as the file holds them.
using DdiTrackMap = std::array<uint8_t, kTrackEntries * kTrackEntryBytes>;

struct SlotType {
  int32_t trackBytes;
  DiskType diskType;
};

// The type byte's slot length and capacity; 2 is the 1.2M diskette and 3
// the 720K one.
std::optional<SlotType> slotType(uint8_t typeByte) {
  switch (typeByte) {
    case 1:
      return SlotType{4608, DiskType::Disk360K};
    case 2:
      return SlotType{7680, DiskType::Disk1200K};
    case 3:
      return SlotType{4608, DiskType::Disk720K};
    case 4:
      return SlotType{9216, DiskType::Disk1440K};
    case 5:
      return SlotType{18432, DiskType::Disk2880K};
    default:
      return std::nullopt;
  }
}

class DiskdupeImage final : public PlacedSectorImage {
 public:
  using PlacedSectorImage::PlacedSectorImage;

  static bool probe(ImageFile& file) {
    std::array<uint8_t, kDiskdupeMark.size()> mark{};
    return file.readAt(0, mark) && mark == kDiskdupeMark;
  }

 protected:
  bool readGeometry() override {
    std::array<uint8_t, 1> typeByte{};
    if (!file_.readAt(kTypeByteOffset, typeByte)) return false;
    const auto type = slotType(typeByte[0]);
    if (!type) return false;  // no slot length to find the boot sector with
    trackBytes_ = type->trackBytes;
    if (!file_.readAt(kTrackMapOffset, trackMap_)) return false;
    // The boot sector opens slot 1, whatever the map says of track 0.
    std::array<uint8_t, kBootSectorBytes> boot{};
    if (!file_.readAt(trackBytes_, boot)) return false;
    layout_.geometry.setFromBootSector(ByteView(boot));
    layout_.bootSectorOffset = trackBytes_;
    return true;
  }

  DiskType findDiskType() override {
    std::array<uint8_t, 1> typeByte{};
    if (!file_.readAt(kTypeByteOffset, typeByte)) return DiskType::Unknown;
    const auto type = slotType(typeByte[0]);
    if (!type) return DiskType::Unknown;
    const DiskGeometry& g = layout_.geometry;
    // A 1.2M diskette kept in 1.44M slots: its tracks use the first 15
    // sectors of each slot, so the mapping needs no change.
    if (typeByte[0] == 4 && g.mediaDescriptor == 0xF9 && g.sectorsPerTrack == 15) {
      return DiskType::Disk1200K;
    }
    return type->diskType;
  }

  SectorSource locate(uint16_t sector) const override {
    const DiskGeometry& g = layout_.geometry;
    const uint32_t trackSectors = g.sectorsPerTrack;
    if (trackSectors == 0) return unmapped();  // no track size to map with
    const uint32_t track = sector / trackSectors;
    const uint32_t place = sector % trackSectors;
    if (track >= kTrackEntries) return unmapped();
    const ByteView entry = ByteView(trackMap_).sub(track * kTrackEntryBytes, kTrackEntryBytes);
    const uint8_t present = entry.u8(0);
    if (present == kTrackAbsent) return filled(kAbsentFill);
    if (present == kTrackOneByte) return filled(entry.u8(1));
    // 32-bit file position, wrapping as DOS positions do.
    return stored(wrapPosition(entry.u8(1) * static_cast<uint32_t>(trackBytes_) +
                               place * static_cast<uint32_t>(g.bytesPerSector)));
  }

 private:
  int32_t trackBytes_ = 0;
  DdiTrackMap trackMap_{};
};

}  // namespace

const ImageFormat& diskdupeFormat() {
  static const ImageFormatOf<DiskdupeImage> format;
  return format;
}

}  // namespace flopex
