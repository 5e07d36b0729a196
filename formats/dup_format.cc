#include "formats/dup_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/dos_arithmetic.h"
#include "formats/sector_mapped_reader.h"

namespace flopex {

namespace {

constexpr std::string_view kDupSignature = "Image file of a diskette by THE DUPLICATOR";
constexpr int32_t kDupHeaderBytes = 1536;  // also where the boot sector lies
constexpr int32_t kDiskTypeOffset = 74;
constexpr int32_t kTrackTableOffset = 96;
constexpr size_t kTrackEntries = 80;
constexpr size_t kTrackEntryBytes = 8;
constexpr uint16_t kFilledCylinder = 2;
// A 1.2M diskette kept in 1.44M sides uses 15 of each side's 18 sectors,
// so its second side begins 3 sectors later than its own geometry says.
constexpr uint32_t kWideSideGap = 3;

// The 80 cylinder entries as the file holds them.
using DupTrackTable = std::array<uint8_t, kTrackEntries * kTrackEntryBytes>;

class DupImage final : public PlacedSectorImage {
 public:
  using PlacedSectorImage::PlacedSectorImage;

  static bool probe(ImageFile& file) {
    if (!file.ok() || file.size() <= kDupHeaderBytes) return false;
    std::array<uint8_t, kDupSignature.size()> text{};
    return file.readAt(0, text) &&
           std::memcmp(text.data(), kDupSignature.data(), kDupSignature.size()) == 0;
  }

 protected:
  bool readGeometry() override {
    if (!file_.readAt(kTrackTableOffset, trackTable_)) return false;
    std::array<uint8_t, kBootSectorBytes> boot{};
    if (!file_.readAt(kDupHeaderBytes, boot)) return false;
    layout_.geometry.setFromBootSector(ByteView(boot));
    layout_.bootSectorOffset = kDupHeaderBytes;
    const std::optional<uint8_t> type = diskTypeByte();
    layout_.wideTrackSides = type && keptInWideSides(*type, layout_.geometry);
    return true;
  }

  DiskType findDiskType() override {
    const std::optional<uint8_t> value = diskTypeByte();
    if (!value || *value < 1 || *value > 4) return DiskType::Unknown;
    if (keptInWideSides(*value, layout_.geometry)) return DiskType::Disk1200K;
    return static_cast<DiskType>(*value);
  }

  SectorSource locate(uint16_t sector) const override {
    const DiskGeometry& g = layout_.geometry;
    const uint32_t sideSectors = g.sectorsPerTrack;
    if (sideSectors == 0) return unmapped();  // no cylinder size to map with
    // Two sides per cylinder, whatever the boot sector's head count says.
    const uint32_t cylinder = sector / (2 * sideSectors);
    uint32_t place = sector % (2 * sideSectors);
    if (cylinder >= kTrackEntries) return unmapped();
    const ByteView entry = ByteView(trackTable_).sub(cylinder * kTrackEntryBytes, kTrackEntryBytes);
    if (entry.u16(2) == kFilledCylinder) return filled(entry.u8(6));
    // A cylinder said to begin inside the header is not in the file: its
    // sectors would be the header's text.
    if (uint32_t{entry.u16(4)} * g.bytesPerSector < kDupHeaderBytes) return filled(kNotStoredFiller);
    if (layout_.wideTrackSides && place >= sideSectors) place += kWideSideGap;
    // The entry counts the file in sectors; positions wrap at 32 bits as
    // DOS file positions do.
    return stored(wrapPosition((entry.u16(4) + place) * static_cast<uint32_t>(g.bytesPerSector)));
  }

 private:
  std::optional<uint8_t> diskTypeByte() {
    std::array<uint8_t, 1> typeByte{};
    if (!file_.readAt(kDiskTypeOffset, typeByte)) return std::nullopt;
    return typeByte[0];
  }

  // DUP stores a 1.2M diskette under the 1.44M type, each side padded to
  // 18 sectors; the boot sector tells the two apart.
  static bool keptInWideSides(uint8_t typeByte, const DiskGeometry& g) {
    return typeByte == 4 && g.mediaDescriptor == 0xF9 && g.sectorsPerTrack == 15;
  }

  DupTrackTable trackTable_{};
};

}  // namespace

const ImageFormat& dupFormat() {
  static const ImageFormatOf<DupImage> format;
  return format;
}

}  // namespace flopex
