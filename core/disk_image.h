#pragma once
// One image, opened by its format: the layout of the imaged diskette, the
// format's own maps, caches and tables, and every sector of the plain
// image with how sound it is. Recognition gives one back per image and
// nothing of it outlives the image, so no image's state reaches the next.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/disk_geometry.h"
#include "core/image_file.h"
#include "core/image_layout.h"
#include "core/image_tables.h"
#include "core/sector_soundness.h"

namespace flopex {

// What a conversion to a plain image reads of a container: the size of the
// sectors the image delivers and how many sectors the container stores,
// up to the end of its last stored track, and how many its geometry can
// hold at most (sectors it does not store read as filler up to there).
struct StoredSectors {
  uint32_t sectorBytes = 0;
  uint32_t count = 0;
  uint32_t limit = UINT32_MAX;  // a plain file: no geometry of its own
};

// Where the walk finds one cluster: its byte position in the image file
// (32-bit, as the plain formats compute it), the number of its first
// imaged sector (16-bit), its bytes and its sectors.
struct ClusterPlace {
  int32_t position = 0;
  uint16_t firstSector = 0;
  uint16_t bytes = 0;
  uint8_t sectors = 0;
};

// What the user said of the image, and the code it is opened under.
struct OpenRequest {
  FormatCode code = kNotAnImage;
  // The header size given with /L; code 15 reads the boot sector behind it.
  int32_t headSize = 0;
};

class DiskImage {
 public:
  // The image's layout starts as the image before left it.
  DiskImage(ImageFile&& file, const OpenRequest& request, const ImageLayout& previous)
      : layout_(previous), file_(std::move(file)), code_(request.code) {}
  virtual ~DiskImage() = default;
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Reads the geometry of a newly made image and names its capacity; an
  // image whose geometry cannot be read comes back as one that reads
  // nothing, keeping its file, layout and capacity.
  static std::unique_ptr<DiskImage> opened(std::unique_ptr<DiskImage> image);

  FormatCode code() const { return code_; }
  // The layout as the format read it; where the geometry could not be
  // read, what the reader did not get to keeps the image before's values.
  const ImageLayout& layout() const { return layout_; }
  DiskType diskType() const { return diskType_; }
  // The one open image file.
  ImageFile& file() { return file_; }

  // Bytes of each sector that readSectors delivers.
  virtual uint32_t sectorBytes() const = 0;
  // For the conversion: nullopt when the image cannot say (no sectors per
  // track, a sector size the format cannot deliver plainly).
  virtual std::optional<StoredSectors> storedSectors() = 0;
  // soundness.size() sectors of the plain image (the imaged sectors in
  // order from the boot sector), from first on, into dest, which holds
  // soundness.size() × sectorBytes() bytes; each sector's soundness beside
  // it. True when every sector was delivered. Where a run cannot be read
  // as a whole, the sectors it cannot vouch for are NoData or BeyondEnd and
  // keep what the failed read left in dest: read alone, each gives its own
  // answer.
  virtual bool readSectors(uint32_t first, std::span<uint8_t> dest,
                           std::span<SectorSoundness> soundness) = 0;

  // The FAT and root copies with the cluster sizes; nullptr when they
  // cannot be read or the volume is no FAT12 one. Read once per image.
  const ImageTables* tables();
  // The walk's read of one cluster into dest (clusterReadBytes long at
  // least); false when it cannot be read, dest then holding what the read
  // left.
  virtual bool readCluster(const ClusterPlace& place, std::span<uint8_t> dest) = 0;

 protected:
  // Fills layout_ from the image; true when it is complete.
  virtual bool readGeometry() = 0;
  virtual DiskType findDiskType() = 0;
  virtual bool loadTables(ImageTables& tables) = 0;

  ImageLayout layout_;
  ImageFile file_;

 private:
  enum class TablesState : uint8_t { NotRead, Read, Unreadable };

  FormatCode code_;
  DiskType diskType_ = DiskType::Unknown;
  TablesState tablesState_ = TablesState::NotRead;
  ImageTables tables_;
};

}  // namespace flopex
