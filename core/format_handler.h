#pragma once
// What every image format provides to the registry. A reader answers "not
// mine" cheaply in probe and only commits once it has recognised the file.
// readGeometry gives the image's layout, which the caller keeps and hands
// to every later call for the image. Readers keep their own tables and
// track caches in their object; the objects live in the registry for the
// whole run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/disk_geometry.h"
#include "core/image_layout.h"
#include "core/image_tables.h"
#include "platform/image_files.h"

namespace flopex {

// What a reader may touch: the image files of the host and what the user
// said of the image.
struct ReaderContext {
  ImageFiles& files;
  // The header size given with /L; code 15 reads the boot sector behind it.
  int32_t headSize = 0;
};

// What a conversion to a plain image reads of a container: the size of the
// sectors the reader delivers and how many sectors the container stores,
// up to the end of its last stored track, and how many its geometry can
// hold at most (sectors it does not store read as filler up to there).
struct StoredSectors {
  uint32_t sectorBytes = 0;
  uint32_t count = 0;
  uint32_t limit = UINT32_MAX;  // a plain file: no geometry of its own
};

class FormatHandler {
 public:
  virtual ~FormatHandler() = default;
  virtual bool probe(ReaderContext& context, const std::string& name) = 0;
  // Fills the layout from the image; true when it is complete. The layout
  // comes in as the image before left it: what a failing reader did not
  // get to keeps that image's values.
  virtual bool readGeometry(ReaderContext& context, const std::string& name,
                            ImageLayout& layout) = 0;
  virtual DiskType diskType(ReaderContext& context, const std::string& name,
                            const ImageLayout& layout) = 0;
  // Fills the FAT and root copies, clusterBytes and dataOffset; sizes the
  // cluster buffer for what readCluster delivers. Only a ready layout of a
  // FAT12 volume is read from: the tree of a FAT16 or FAT32 one is not
  // walked, listed or written.
  bool loadTables(ReaderContext& context, const std::string& name, const ImageLayout& layout,
                  ImageTables& tables) {
    return layout.ready && isFat12Volume(layout.geometry) &&
           loadLayoutTables(context, name, layout, tables);
  }
  // One cluster into tables.clusterBuffer. Plain images use the byte
  // position, the others the number of the cluster's first imaged sector.
  bool readCluster(ReaderContext& context, const ImageLayout& layout, Handle file, int32_t position,
                   uint16_t firstSector, ImageTables& tables) {
    return layout.ready && readLayoutCluster(context, layout, file, position, firstSector, tables);
  }
  // For the conversion: nullopt when the layout cannot say (not ready, no
  // sectors per track, a sector size the reader cannot deliver plainly).
  std::optional<StoredSectors> storedSectors(ReaderContext& context, const ImageLayout& layout,
                                             Handle file) {
    if (!layout.ready) return std::nullopt;
    return layoutStoredSectors(context, layout, file);
  }
  // count sectors from first on, each sectorBytes long, into dest. Sectors
  // the container does not store are its filler; false when a stored one
  // cannot be read.
  bool readSectorRange(ReaderContext& context, const ImageLayout& layout, Handle file,
                       uint32_t first, uint32_t count, std::span<uint8_t> dest) {
    return layout.ready && readLayoutSectorRange(context, layout, file, first, count, dest);
  }
  // Gives back what readGeometry took; true.
  virtual bool release(ReaderContext&) { return true; }

 protected:
  virtual bool loadLayoutTables(ReaderContext& context, const std::string& name,
                                const ImageLayout& layout, ImageTables& tables) = 0;
  virtual bool readLayoutCluster(ReaderContext& context, const ImageLayout& layout, Handle file,
                                 int32_t position, uint16_t firstSector, ImageTables& tables) = 0;
  virtual std::optional<StoredSectors> layoutStoredSectors(ReaderContext& context,
                                                           const ImageLayout& layout,
                                                           Handle file) = 0;
  virtual bool readLayoutSectorRange(ReaderContext& context, const ImageLayout& layout,
                                     Handle file, uint32_t first, uint32_t count,
                                     std::span<uint8_t> dest) = 0;
};

}  // namespace flopex
