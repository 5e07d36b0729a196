#pragma once
// What the reader fixtures do with a format, as recognition and the walk
// do it: offer a named file to its probe, open it into an image, and read
// the image's tables and clusters.

#include <memory>
#include <string>
#include <vector>

#include "core/image_format.h"

namespace flopex::testing {

// The format's probe, given the named file open as recognition gives it.
inline bool probeFile(ImageFiles& files, const ImageFormat& format, const std::string& name) {
  ImageFile file(files, name);
  return file.ok() && format.probe(file);
}

// Opens the named file through the format: layout goes in as the layout
// of the image before and comes out as this image's.
inline std::unique_ptr<DiskImage> openFile(ImageFiles& files, const ImageFormat& format,
                                           const std::string& name, FormatCode code,
                                           ImageLayout& layout) {
  auto image = format.open(ImageFile(files, name), OpenRequest{code, 0}, layout);
  layout = image->layout();
  return image;
}

// The image's tables, copied; false when they cannot be read.
inline bool copyTables(DiskImage& image, ImageTables& tables) {
  const ImageTables* loaded = image.tables();
  if (loaded == nullptr) return false;
  tables = *loaded;
  return true;
}

// One cluster as the walk reads it, into buffer.
inline bool readClusterAt(DiskImage& image, int32_t position, uint16_t firstSector,
                          const ImageTables& tables, std::vector<uint8_t>& buffer) {
  buffer.assign(tables.clusterReadBytes, 0);
  return image.readCluster({position, firstSector, tables.clusterBytes,
                            image.layout().geometry.sectorsPerCluster},
                           buffer);
}

}  // namespace flopex::testing
