#pragma once
// Images that store the diskette's sectors plainly, in order, behind a
// header: the boot sector gives the geometry, and the FAT, the root
// directory and every cluster lie at offsets computed from it.

#include <cstdint>
#include <optional>

#include "core/disk_image.h"
#include "core/read_window.h"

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
  // The reads of a plain image go through a window of 60 KiB: the walk
  // then costs one host call per 60 KiB of image instead of one per cluster.
  ReadWindow window_{kReadWindowBytes};
};

}  // namespace flopex
