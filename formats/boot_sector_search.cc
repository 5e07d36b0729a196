#include "formats/boot_sector_search.h"

#include <array>
#include <climits>
#include <cstdint>
#include <span>

#include "core/boot_signature_search.h"
#include "core/image_file.h"

namespace flopex {

int32_t searchBootSector(ReaderContext& context, const std::string& name) {
  ImageFile file(context.files, name);
  if (!file.ok() || file.size() <= 0) return -1;
  // A file as long as 32-bit positions reach, or longer, is read in large
  // pieces; a boot sector must still start at a 32-bit position.
  if (file.size() == INT32_MAX) {
    return static_cast<int32_t>(findBootSignatureInLargeFile(file, INT32_MAX));
  }
  std::array<uint8_t, kBootSectorBytes> window{};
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

bool BootSectorSearchReader::probe(ReaderContext& context, const std::string& name) {
  return searchBootSector(context, name) >= 0;
}

// The search runs again here rather than trusting one that a probe ran, so
// that a forced /F14 reads the boot sector where this file has one.
bool BootSectorSearchReader::readGeometry(ReaderContext& context, const std::string& name,
                                          ImageLayout& layout) {
  const int32_t found = searchBootSector(context, name);
  return found >= 0 && readBootSectorAt(context, name, found, layout);
}

DiskType BootSectorSearchReader::diskType(ReaderContext&, const std::string&,
                                          const ImageLayout& layout) {
  return bootSectorDiskType(layout.geometry);
}

bool HeadSizeReader::readGeometry(ReaderContext& context, const std::string& name,
                                  ImageLayout& layout) {
  return readBootSectorAt(context, name, context.headSize, layout);
}

std::unique_ptr<FormatHandler> makeAutoSearchReader() {
  return std::make_unique<BootSectorSearchReader>();
}
std::unique_ptr<FormatHandler> makeSelectHeadReader() { return std::make_unique<HeadSizeReader>(); }

}  // namespace flopex
