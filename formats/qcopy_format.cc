#include "formats/qcopy_format.h"

#include <algorithm>
#include <array>

#include "core/dos_arithmetic.h"
#include "formats/plain_image_reader.h"
#include "formats/sector_mapped_reader.h"

namespace flopex {

namespace {

// The map is also the whole header: the boot sector follows it.
constexpr size_t kCylinderEntries = 86;
constexpr int32_t kQcopyHeaderBytes = static_cast<int32_t>(kCylinderEntries);
constexpr size_t kSectorStep = 512;  // sectors lie 512 bytes apart, in the file and in dest
constexpr uint8_t kAbsentFill = 0xF6;

using CylinderMap = std::array<uint8_t, kCylinderEntries>;

class QcopyImage final : public PlacedSectorImage {
 public:
  using PlacedSectorImage::PlacedSectorImage;

  static bool probe(ImageFile& file) {
    if (!file.ok() || file.size() <= kQcopyHeaderBytes) return false;
    CylinderMap map{};
    if (!file.readAt(0, map)) return false;
    return std::all_of(map.begin(), map.end(), [](uint8_t stored) { return stored <= 1; });
  }

 protected:
  bool readGeometry() override {
    // The map's values are not tested here: the user may force the format
    // on a file that probe would refuse.
    return file_.readAt(0, cylinderMap_) && readBootSectorAt(file_, kQcopyHeaderBytes, layout_);
  }

  DiskType findDiskType() override { return bootSectorDiskType(layout_.geometry); }

  SectorSource locate(uint16_t sector) const override {
    const DiskGeometry& g = layout_.geometry;
    const uint32_t trackSectors = g.sectorsPerTrack;
    if (trackSectors == 0) return unmapped();  // no cylinder size to map with
    // Stored cylinders are 2 × S × 512 bytes long; any other sector length
    // would leave the file's sectors and the delivered ones out of step.
    if (g.bytesPerSector != kSectorStep) return unmapped();
    const uint32_t cylinder = sector / (2 * trackSectors);
    const uint32_t place = sector % (2 * trackSectors);
    if (cylinder >= kCylinderEntries) return unmapped();
    if (cylinderMap_[cylinder] == 0) return filled(kAbsentFill);
    return stored(storedSectorPosition(cylinder, place, trackSectors));
  }

  size_t placedSectorBytes() const override { return kSectorStep; }

 private:
  // The stored cylinders follow each other without gaps, so a cylinder's
  // place in the file is the count of stored ones below it: the map's sum
  // up to it, in 16 bits, less one (itself).
  int32_t storedSectorPosition(uint32_t cylinder, uint32_t place, uint32_t trackSectors) const {
    uint16_t storedUpTo = 0;
    for (uint32_t c = 0; c <= cylinder; ++c) {
      storedUpTo = wrap16(storedUpTo + cylinderMap_[c]);
    }
    const uint32_t storedBelow = wrap16(storedUpTo - 1);
    const auto inCylinder = wrap16(place * kSectorStep);
    // 32-bit file position, wrapping as DOS positions do.
    return addPosition(kQcopyHeaderBytes, storedBelow * trackSectors * 1024u + inCylinder);
  }

  CylinderMap cylinderMap_{};
};

}  // namespace

const ImageFormat& qcopyFormat() {
  static const ImageFormatOf<QcopyImage> format;
  return format;
}

}  // namespace flopex
