#include "core/disk_image.h"

#include <algorithm>

namespace flopex {

namespace {

// An image whose geometry could not be read: it is still reported under
// its code and capacity, but nothing of it is read.
class UnreadableImage final : public DiskImage {
 public:
  UnreadableImage(ImageFile&& file, FormatCode code, const ImageLayout& layout)
      : DiskImage(std::move(file), OpenRequest{code, 0}, layout) {}

  uint32_t sectorBytes() const override { return layout_.geometry.bytesPerSector; }
  std::optional<StoredSectors> storedSectors() override { return std::nullopt; }
  bool readSectors(uint32_t, std::span<uint8_t>, std::span<SectorSoundness> soundness) override {
    std::fill(soundness.begin(), soundness.end(), SectorSoundness::NoData);
    return soundness.empty();
  }
  bool readCluster(const ClusterPlace&, std::span<uint8_t>) override { return false; }

 protected:
  bool readGeometry() override { return false; }
  // Named by the format that could not read the geometry.
  DiskType findDiskType() override { return diskType(); }
  bool loadTables(ImageTables&) override { return false; }
};

}  // namespace

std::unique_ptr<DiskImage> DiskImage::opened(std::unique_ptr<DiskImage> image) {
  const bool complete = image->readGeometry();
  image->diskType_ = image->findDiskType();
  if (complete) return image;
  auto unreadable =
      std::make_unique<UnreadableImage>(std::move(image->file_), image->code_, image->layout_);
  unreadable->diskType_ = image->diskType_;
  return unreadable;
}

const ImageTables* DiskImage::tables() {
  if (tablesState_ == TablesState::NotRead) {
    // The tree of a FAT16 or FAT32 volume is not walked, listed or written.
    const bool read = isFat12Volume(layout_.geometry) && loadTables(tables_);
    tablesState_ = read ? TablesState::Read : TablesState::Unreadable;
  }
  return tablesState_ == TablesState::Read ? &tables_ : nullptr;
}

}  // namespace flopex
