#include "formats/plain_image_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/dos_arithmetic.h"
#include "core/image_file.h"
#include "formats/dos_fixed_layouts.h"

namespace flopex {

namespace {

// The clusters of a plain image are read through a window of 60 KiB: one
// host call brings in the window, and every cluster that lies wholly inside
// it is then copied from memory, so the walk costs one host call per 60 KiB
// of image instead of one per cluster. What the window cannot serve is read
// exactly as a lone cluster always was, so a cluster spoilt by a bad sector
// fails alone and one that the end of the file cuts off fails as before.
// The window is tied to the open file it was read through.

// Does the window hold every byte of the cluster at the position?
bool windowHolds(const ReadWindow& window, Handle file, int32_t position, size_t bytes) {
  return window.file == file && position >= window.start &&
         position - window.start + static_cast<int64_t>(bytes) <= static_cast<int64_t>(window.held);
}

// Does the position lie in a window that could not be read whole? The file
// ends inside it or the read failed, and a new window at the position
// would meet the same end or the same fault.
bool windowFellShort(const ReadWindow& window, Handle file, int32_t position) {
  return window.file == file && window.held < kReadWindowBytes && position >= window.start &&
         position - window.start < static_cast<int64_t>(kReadWindowBytes);
}

// Reads the window that starts at the position, or the part of it up to
// the end of the file, whose length is asked once per open image; the
// window holds nothing when that read fails or comes up short.
void fillWindow(ImageFiles& files, Handle file, int32_t position, ReadWindow& window) {
  if (window.file != file) {
    window.file = file;
    window.fileBytes = files.fileSize(file);
  }
  window.bytes.resize(kReadWindowBytes);
  window.start = position;
  window.held = 0;
  auto length = static_cast<int64_t>(kReadWindowBytes);
  if (window.fileBytes >= 0) length = std::min(length, window.fileBytes - position);
  if (length <= 0) return;
  const auto part = std::span(window.bytes).first(static_cast<size_t>(length));
  if (files.readAt(file, position, part)) window.held = part.size();
}

// Copies the cluster at the position out of the window, reading a new
// window first where that can help; false when the window cannot serve it.
bool copyFromWindow(ImageFiles& files, Handle file, int32_t position, std::span<uint8_t> cluster,
                    ReadWindow& window) {
  // A negative position fails to seek; an empty cluster or one larger than
  // the window gains nothing from it.
  if (position < 0 || cluster.empty() || cluster.size() > kReadWindowBytes) return false;
  if (!windowHolds(window, file, position, cluster.size())) {
    if (windowFellShort(window, file, position)) return false;
    fillWindow(files, file, position, window);
    if (!windowHolds(window, file, position, cluster.size())) return false;
  }
  const auto from = static_cast<std::ptrdiff_t>(position - window.start);
  std::copy_n(window.bytes.begin() + from, cluster.size(), cluster.begin());
  return true;
}

}  // namespace

bool readBootSectorAt(ReaderContext& context, const std::string& name, int32_t offset,
                      ImageLayout& layout) {
  ImageFile file(context.files, name);
  std::array<uint8_t, kBootSectorBytes> bootSector{};
  if (!file.ok() || !file.readAt(offset, bootSector)) return false;
  DiskGeometry geometry;
  geometry.setFromBootSector(ByteView(bootSector));
  // A 160K, 180K or 320K diskette may need DOS's fixed layout: the whole
  // image (at most 320K) tells.
  const int64_t imageBytes = int64_t{file.size()} - offset;
  if (hasFixedLayoutSize(imageBytes)) {
    std::vector<uint8_t> image(static_cast<size_t>(imageBytes));
    if (file.readAt(offset, image)) takeDosFixedLayout(geometry, ByteView(image));
  }
  layout.geometry = geometry;
  layout.bootSectorOffset = offset;
  return true;
}

bool PlainImageReader::loadLayoutTables(ReaderContext& context, const std::string& name,
                                        const ImageLayout& layout, ImageTables& tables) {
  const DiskGeometry& g = layout.geometry;
  // Nothing read for an earlier image is served for this one.
  tables.readWindow = ReadWindow{};
  ImageFile file(context.files, name);
  if (!file.ok()) return false;

  const auto fatPosition =
      addPosition(layout.bootSectorOffset, wrap16(uint32_t{g.bytesPerSector} * g.reservedSectors));
  tables.fatBytes = wrap16(uint32_t{g.bytesPerSector} * g.sectorsPerFat);
  tables.fatCopy.assign(tables.fatBytes, 0);
  if (!file.readAt(fatPosition, tables.fatCopy)) return false;

  const uint32_t rootSectors = g.rootSectors();
  const auto rootPosition = addPosition(
      layout.bootSectorOffset,
      wrap16((uint32_t{g.fatCount} * g.sectorsPerFat + g.reservedSectors) * g.bytesPerSector));
  tables.rootBytes = wrap16(g.bytesPerSector * rootSectors);
  tables.rootCopy.assign(tables.rootBytes, 0);
  tables.clusterBytes = wrap16(g.sectorsPerCluster * g.bytesPerSector);
  tables.dataOffset = addPosition(rootPosition, tables.rootBytes);
  tables.clusterBuffer.assign(tables.clusterBytes, 0);
  return file.readAt(rootPosition, tables.rootCopy);
}

bool PlainImageReader::readLayoutCluster(ReaderContext& context, const ImageLayout&, Handle file,
                                         int32_t position, uint16_t, ImageTables& tables) {
  const uint16_t bytes = tables.clusterBytes;
  if (tables.clusterBuffer.size() < bytes) return false;
  const auto cluster = std::span(tables.clusterBuffer).first(bytes);
  return copyFromWindow(context.files, file, position, cluster, tables.readWindow) ||
         ImageFile::readExactAt(context.files, file, position, cluster);
}

std::optional<StoredSectors> PlainImageReader::layoutStoredSectors(ReaderContext& context,
                                                                   const ImageLayout& layout,
                                                                   Handle file) {
  const DiskGeometry& g = layout.geometry;
  const int32_t fileBytes = context.files.fileSize(file);
  if (g.bytesPerSector == 0 || fileBytes < 0) return std::nullopt;
  const int64_t dataBytes = std::max<int64_t>(0, int64_t{fileBytes} - layout.bootSectorOffset);
  return StoredSectors{g.bytesPerSector, static_cast<uint32_t>(dataBytes / g.bytesPerSector)};
}

bool PlainImageReader::readLayoutSectorRange(ReaderContext& context, const ImageLayout& layout,
                                             Handle file, uint32_t first, uint32_t count,
                                             std::span<uint8_t> dest) {
  const uint32_t bytes = layout.geometry.bytesPerSector;
  if (dest.size() < uint64_t{count} * bytes) return false;
  const int64_t position = layout.bootSectorOffset + int64_t{first} * bytes;
  if (position < 0 || position > INT32_MAX) return false;
  return ImageFile::readExactAt(context.files, file, static_cast<int32_t>(position),
                                dest.first(size_t{count} * bytes));
}

}  // namespace flopex
