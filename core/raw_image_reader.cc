#include "core/raw_image_reader.h"

#include <algorithm>

#include "core/image_file.h"

namespace flopex {

namespace {

// File positions are 32-bit signed byte counts; sums wrap as the system's
// 32-bit arithmetic does, and a position that comes out negative fails to seek.
int32_t add32(int32_t base, uint32_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(base) + offset);
}

}  // namespace

bool readBootSectorAt(ReaderContext& context, const std::string& name, int32_t offset) {
  auto& buffer = context.image.bootSectorBuffer;
  if (!readFileAt(context.dos, name, offset, buffer)) return false;
  context.geometry().setFromBootSector(ByteView(buffer));
  context.geometry().imageDataOffset = offset;
  return true;
}

bool PlainImageReader::loadTables(ReaderContext& context, const std::string& name,
                                  ImageTables& tables) {
  DiskGeometry& g = context.geometry();
  ImageFile file(context.dos, name);
  if (!file.ok()) return false;

  const auto fatPosition = add32(g.imageDataOffset, static_cast<uint16_t>(uint32_t{g.bytesPerSector} * g.reservedSectors));
  tables.fatBytes = static_cast<uint16_t>(uint32_t{g.bytesPerSector} * g.sectorsPerFat);
  tables.fatCopy.assign(tables.fatBytes, 0);
  if (!file.readAt(fatPosition, tables.fatCopy)) return false;

  const uint16_t rootSectors = g.rootEntries / 16;
  const auto rootPosition = add32(
      g.imageDataOffset,
      static_cast<uint16_t>((uint32_t{g.fatCount} * g.sectorsPerFat + g.reservedSectors) * g.bytesPerSector));
  tables.rootBytes = static_cast<uint16_t>(g.bytesPerSector * rootSectors);
  tables.rootCopy.assign(tables.rootBytes, 0);
  g.clusterBytes = static_cast<uint16_t>(g.sectorsPerCluster * g.bytesPerSector);
  g.dataOffset = add32(rootPosition, tables.rootBytes);
  tables.clusterBuffer.assign(g.clusterBytes, 0);
  return file.readAt(rootPosition, tables.rootCopy);
}

bool PlainImageReader::readCluster(ReaderContext& context, Handle file, int32_t position,
                                   uint16_t, ImageTables& tables) {
  const uint16_t bytes = context.geometry().clusterBytes;
  if (tables.clusterBuffer.size() < bytes) return false;
  return ImageFile::readExactAt(context.dos, file, position,
                                std::span(tables.clusterBuffer).first(bytes));
}

int32_t searchBootSector(ReaderContext& context, const std::string& name) {
  ImageFile file(context.dos, name);
  if (!file.ok() || file.size() <= 0) return -1;
  auto& window = context.image.bootSectorBuffer;
  // Each window after the first starts with the last two bytes of the one
  // before, so a pattern across a window's end is still seen, and every
  // file offset is examined exactly once.
  int32_t filled = file.readUpTo(window);
  int32_t windowStart = 0;
  while (filled >= 3) {
    for (int32_t i = 0; i + 2 < filled; ++i) {
      if (window[i] == 0xEB && window[i + 2] == 0x90) return windowStart + i;
    }
    window[0] = window[filled - 2];
    window[1] = window[filled - 1];
    windowStart += filled - 2;
    const int32_t more = file.readUpTo(std::span(window).subspan(2));
    if (more <= 0) return -1;
    filled = 2 + more;
  }
  return -1;
}

bool SearchedBootSectorReader::probe(ReaderContext& context, const std::string& name) {
  if (!searches_) return false;
  context.image.searchOffset = 0;
  const int32_t found = searchBootSector(context, name);
  if (found < 0) return false;
  context.image.searchOffset = found;
  return true;
}

bool SearchedBootSectorReader::readGeometry(ReaderContext& context, const std::string& name) {
  return readBootSectorAt(context, name, context.image.searchOffset);
}

DiskType SearchedBootSectorReader::diskType(ReaderContext& context, const std::string&) {
  return bootSectorDiskType(context.geometry());
}

}  // namespace flopex
