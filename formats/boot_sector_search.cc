#include "formats/boot_sector_search.h"

#include <array>
#include <climits>
#include <cstdint>
#include <span>

#include "core/boot_signature_search.h"

namespace flopex {

int32_t searchBootSector(ImageFile& file) {
  if (!file.ok() || file.size() <= 0 || !file.seek(0)) return -1;
  // A file as long as 32-bit positions reach, or longer, is read in large
  // pieces; a boot sector must still start at a 32-bit position.
  if (file.size() == INT32_MAX) {
    return static_cast<int32_t>(findBootSignatureInLargeFile(file, INT32_MAX));
  }
  std::array<uint8_t, kBootSectorBytes> window{};
  // Each window after the first starts with the last two bytes of the one
  // before, so a pattern across a window's end is still seen, and every
  // file offset is examined exactly once.
  int32_t filled = file.readAllUpTo(window);
  int32_t windowStart = 0;
  while (filled >= 3) {
    for (int32_t i = 0; i + 2 < filled; ++i) {
      if (window[i] == 0xEB && window[i + 2] == 0x90) return windowStart + i;
    }
    window[0] = window[filled - 2];
    window[1] = window[filled - 1];
    windowStart += filled - 2;
    const int32_t more = file.readAllUpTo(std::span(window).subspan(2));
    if (more <= 0) return -1;
    filled = 2 + more;
  }
  return -1;
}

namespace {

// Code 14: the boot sector starts at the first EBh ?? 90h of the file.
class BootSectorSearchImage final : public PlainImage {
 public:
  using PlainImage::PlainImage;
  static bool probe(ImageFile& file) { return searchBootSector(file) >= 0; }

 protected:
  // The search runs again here rather than trusting one that a probe ran,
  // so that a forced /F14 reads the boot sector where this file has one.
  bool readGeometry() override {
    const int32_t found = searchBootSector(file_);
    return found >= 0 && readBootSectorAt(file_, found, layout_);
  }
};

// Code 15: the boot sector lies behind the header size given with /L.
class HeadSizeImage final : public PlainImage {
 public:
  HeadSizeImage(ImageFile&& file, const OpenRequest& request, const ImageLayout& previous)
      : PlainImage(std::move(file), request, previous), headSize_(request.headSize) {}
  // Never recognised by a probe.
  static bool probe(ImageFile&) { return false; }

 protected:
  bool readGeometry() override { return readBootSectorAt(file_, headSize_, layout_); }

 private:
  int32_t headSize_;
};

}  // namespace

const ImageFormat& autoSearchFormat() {
  static const ImageFormatOf<BootSectorSearchImage> format;
  return format;
}
const ImageFormat& selectHeadFormat() {
  static const ImageFormatOf<HeadSizeImage> format;
  return format;
}

}  // namespace flopex
