#pragma once
// Images that store the diskette's sectors plainly, in order, behind a
// header: the boot sector gives the geometry, and the FAT, the root
// directory and every cluster lie at offsets computed from it.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/disk_image.h"

namespace flopex {

// The stretch of a plain image that one host call reads.
inline constexpr size_t kReadWindowBytes = 61440;

// Reads the boot sector at the offset and takes the geometry from it; the
// layout's bootSectorOffset becomes the offset. On failure the layout keeps
// its old values.
bool readBootSectorAt(ImageFile& file, int32_t offset, ImageLayout& layout);

// The shared table loader, sector reader and cluster reader of the plain
// formats.
class PlainImage : public DiskImage {
 public:
  using DiskImage::DiskImage;
  uint32_t sectorBytes() const override { return layout_.geometry.bytesPerSector; }
  // The data after the header, in sectors of the boot sector's size; bytes
  // after the last whole sector are not a sector.
  std::optional<StoredSectors> storedSectors() override;
  bool readSectors(uint32_t first, std::span<uint8_t> dest,
                   std::span<SectorSoundness> soundness) override;
  bool readCluster(const ClusterPlace& place, std::span<uint8_t> dest) override;

 protected:
  bool loadTables(ImageTables& tables) override;
  DiskType findDiskType() override { return bootSectorDiskType(layout_.geometry); }

 private:
  // Exactly out.size() bytes at the position, from the read window where
  // it can serve them.
  bool readBytesAt(int32_t position, std::span<uint8_t> out);

  // A stretch of the image read in one host call, from which every read
  // that lies wholly inside it is served.
  struct ReadWindow {
    std::vector<uint8_t> bytes;  // kReadWindowBytes long once the first window is read
    int64_t fileBytes = -1;      // the file's length when first read through; -1: unknown
    bool used = false;           // a window has been read
    int64_t start = 0;           // file position of bytes[0]
    // Bytes read from start on: all of the window, fewer where the file ends
    // inside it, 0 where the read failed.
    size_t held = 0;
  };
  bool windowHolds(int32_t position, size_t bytes) const;
  bool windowFellShort(int32_t position) const;
  void fillWindow(int32_t position);
  bool copyFromWindow(int32_t position, std::span<uint8_t> out);

  ReadWindow window_;
};

}  // namespace flopex
