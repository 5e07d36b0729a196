#include "formats/dup_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/image_file.h"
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

class DupReader : public PlacedSectorReader {
 public:
  bool probe(ReaderContext& context, const std::string& name) override {
    ImageFile file(context.dos, name);
    if (!file.ok() || file.size() <= kDupHeaderBytes) return false;
    std::array<uint8_t, kDupSignature.size()> text{};
    return file.readAt(0, text) &&
           std::memcmp(text.data(), kDupSignature.data(), kDupSignature.size()) == 0;
  }

  bool readGeometry(ReaderContext& context, const std::string& name) override {
    // Until this image's geometry and table are both in, neither may be
    // used: a failed read must not leave the previous image's table behind
    // an expansion of this file.
    tableLoaded_ = false;
    ImageFile file(context.dos, name);
    if (!file.ok() || !file.readAt(kTrackTableOffset, trackTable_)) return false;
    auto& boot = context.image.bootSectorBuffer;
    if (!file.readAt(kDupHeaderBytes, boot)) return false;
    DiskGeometry& g = context.geometry();
    g.setFromBootSector(ByteView(boot));
    g.imageDataOffset = kDupHeaderBytes;
    wideTrackLayout_ = false;
    tableLoaded_ = true;
    return true;
  }

  DiskType diskType(ReaderContext& context, const std::string& name) override {
    std::array<uint8_t, 1> typeByte{};
    if (!readFileAt(context.dos, name, kDiskTypeOffset, typeByte)) return DiskType::Unknown;
    const uint8_t value = typeByte[0];
    if (value < 1 || value > 4) return DiskType::Unknown;
    const DiskGeometry& g = context.geometry();
    // DUP stores a 1.2M diskette under the 1.44M type, each side padded to
    // 18 sectors; the boot sector tells the two apart.
    if (value == 4 && g.mediaDescriptor == 0xF9 && g.sectorsPerTrack == 15) {
      wideTrackLayout_ = true;
      return DiskType::Disk1200K;
    }
    return static_cast<DiskType>(value);
  }

  SectorSource locate(const DiskGeometry& g, uint16_t sector) const override {
    const uint32_t sideSectors = g.sectorsPerTrack;
    if (sideSectors == 0) return unmapped();  // no cylinder size to map with
    // Two sides per cylinder, whatever the boot sector's head count says.
    const uint32_t cylinder = sector / (2 * sideSectors);
    uint32_t place = sector % (2 * sideSectors);
    if (cylinder >= kTrackEntries) return unmapped();
    const ByteView entry = ByteView(trackTable_).sub(cylinder * kTrackEntryBytes, kTrackEntryBytes);
    if (entry.u16(2) == kFilledCylinder) return filled(entry.u8(6));
    if (wideTrackLayout_ && place >= sideSectors) place += kWideSideGap;
    // The entry counts the file in sectors; positions wrap at 32 bits as
    // DOS file positions do.
    return stored(static_cast<int32_t>((entry.u16(4) + place) * static_cast<uint32_t>(g.bytesPerSector)));
  }

 protected:
  bool ready() const override { return tableLoaded_; }

 private:
  DupTrackTable trackTable_{};
  bool wideTrackLayout_ = false;
  bool tableLoaded_ = false;
};

}  // namespace

std::unique_ptr<FormatHandler> makeDupReader() { return std::make_unique<DupReader>(); }

}  // namespace flopex
