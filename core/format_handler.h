#pragma once
// What every image format provides to the registry. A reader answers "not
// mine" cheaply in probe and only commits once it has recognised the file.
// Readers keep their own state (tables, track caches) in their object; the
// objects live in the registry for the whole run, so the state that must
// survive from one image to the next does, and nothing else is shared.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/disk_geometry.h"
#include "core/image_tables.h"
#include "platform/dos_services.h"

namespace flopex {

// What a reader may touch: the host's services and the image state.
struct ReaderContext {
  DosServices& dos;
  ImageState& image;
  DiskGeometry& geometry() { return image.geometry; }
};

// What a conversion to a plain image reads of a container: the size of the
// sectors the reader delivers and how many sectors the container stores,
// up to the end of its last stored track.
struct StoredSectors {
  uint32_t sectorBytes = 0;
  uint32_t count = 0;
};

class FormatHandler {
 public:
  virtual ~FormatHandler() = default;
  virtual bool probe(ReaderContext& context, const std::string& name) = 0;
  virtual bool readGeometry(ReaderContext& context, const std::string& name) = 0;
  virtual DiskType diskType(ReaderContext& context, const std::string& name) = 0;
  // Fills the FAT and root copies; sets clusterBytes and dataOffset; sizes
  // the cluster buffer for what readCluster delivers.
  virtual bool loadTables(ReaderContext& context, const std::string& name,
                          ImageTables& tables) = 0;
  // One cluster into tables.clusterBuffer. Plain images use the byte
  // position, the others the number of the cluster's first imaged sector.
  virtual bool readCluster(ReaderContext& context, Handle file, int32_t position,
                           uint16_t firstSector, ImageTables& tables) = 0;
  // For the conversion, after readGeometry: nullopt when the layout in hand
  // cannot say (no sectors per track, a sector size the reader cannot
  // deliver plainly).
  virtual std::optional<StoredSectors> storedSectors(ReaderContext& context, Handle file) = 0;
  // count sectors from first on, each sectorBytes long, into dest. Sectors
  // the container does not store are its filler; false when a stored one
  // cannot be read.
  virtual bool readSectorRange(ReaderContext& context, Handle file, uint32_t first, uint32_t count,
                               std::span<uint8_t> dest) = 0;
  // Gives back what readGeometry took; true.
  virtual bool release(ReaderContext&) { return true; }
};

}  // namespace flopex
