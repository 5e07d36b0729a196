#include "core/raw_image_reader.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/boot_signature_search.h"
#include "core/image_file.h"

namespace flopex {

namespace {

// File positions are 32-bit signed byte counts; sums wrap as the system's
// 32-bit arithmetic does, and a position that comes out negative fails to seek.
int32_t add32(int32_t base, uint32_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(base) + offset);
}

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
void fillWindow(DosServices& dos, Handle file, int32_t position, ReadWindow& window) {
  if (window.file != file) {
    window.file = file;
    window.fileBytes = dos.fileSize(file);
  }
  window.bytes.resize(kReadWindowBytes);
  window.start = position;
  window.held = 0;
  auto length = static_cast<int64_t>(kReadWindowBytes);
  if (window.fileBytes >= 0) length = std::min(length, window.fileBytes - position);
  if (length <= 0) return;
  const auto part = std::span(window.bytes).first(static_cast<size_t>(length));
  if (dos.readAt(file, position, part)) window.held = part.size();
}

// Copies the cluster at the position out of the window, reading a new
// window first where that can help; false when the window cannot serve it.
bool copyFromWindow(DosServices& dos, Handle file, int32_t position, std::span<uint8_t> cluster,
                    ReadWindow& window) {
  // A negative position fails to seek; an empty cluster or one larger than
  // the window gains nothing from it.
  if (position < 0 || cluster.empty() || cluster.size() > kReadWindowBytes) return false;
  if (!windowHolds(window, file, position, cluster.size())) {
    if (windowFellShort(window, file, position)) return false;
    fillWindow(dos, file, position, window);
    if (!windowHolds(window, file, position, cluster.size())) return false;
  }
  const auto from = static_cast<std::ptrdiff_t>(position - window.start);
  std::copy_n(window.bytes.begin() + from, cluster.size(), cluster.begin());
  return true;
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
  // Nothing read for an earlier image is served for this one.
  tables.readWindow = ReadWindow{};
  ImageFile file(context.dos, name);
  if (!file.ok()) return false;

  const auto fatPosition = add32(g.imageDataOffset, static_cast<uint16_t>(uint32_t{g.bytesPerSector} * g.reservedSectors));
  tables.fatBytes = static_cast<uint16_t>(uint32_t{g.bytesPerSector} * g.sectorsPerFat);
  tables.fatCopy.assign(tables.fatBytes, 0);
  if (!file.readAt(fatPosition, tables.fatCopy)) return false;

  const uint32_t rootSectors = g.rootSectors();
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
  const auto cluster = std::span(tables.clusterBuffer).first(bytes);
  return copyFromWindow(context.dos, file, position, cluster, tables.readWindow) ||
         ImageFile::readExactAt(context.dos, file, position, cluster);
}

std::optional<StoredSectors> PlainImageReader::storedSectors(ReaderContext& context, Handle file) {
  const DiskGeometry& g = context.geometry();
  const int32_t fileBytes = context.dos.fileSize(file);
  if (g.bytesPerSector == 0 || fileBytes < 0) return std::nullopt;
  const int64_t dataBytes = std::max<int64_t>(0, int64_t{fileBytes} - g.imageDataOffset);
  return StoredSectors{g.bytesPerSector, static_cast<uint32_t>(dataBytes / g.bytesPerSector)};
}

bool PlainImageReader::readSectorRange(ReaderContext& context, Handle file, uint32_t first,
                                       uint32_t count, std::span<uint8_t> dest) {
  const uint32_t bytes = context.geometry().bytesPerSector;
  if (dest.size() < uint64_t{count} * bytes) return false;
  const int64_t position = context.geometry().imageDataOffset + int64_t{first} * bytes;
  if (position < 0 || position > INT32_MAX) return false;
  return ImageFile::readExactAt(context.dos, file, static_cast<int32_t>(position),
                                dest.first(size_t{count} * bytes));
}

int32_t searchBootSector(ReaderContext& context, const std::string& name) {
  ImageFile file(context.dos, name);
  if (!file.ok() || file.size() <= 0) return -1;
  // A file as long as 32-bit positions reach, or longer, is read in large
  // pieces; a boot sector must still start at a 32-bit position.
  if (file.size() == INT32_MAX) {
    return static_cast<int32_t>(findBootSignatureInLargeFile(file, INT32_MAX));
  }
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
  // The search is part of finding this file's boot sector: a forced code
  // 14 runs no probe, and an offset found in another file means nothing here.
  if (searches_ && !probe(context, name)) return false;
  return readBootSectorAt(context, name, context.image.searchOffset);
}

DiskType SearchedBootSectorReader::diskType(ReaderContext& context, const std::string&) {
  return bootSectorDiskType(context.geometry());
}

}  // namespace flopex
