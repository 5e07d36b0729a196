#include "formats/boot_sector_search.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace flopex {

namespace {

// Large enough that a file of gigabytes is read in few host calls.
constexpr int32_t kSearchReadBytes = int32_t{1} << 20;

// The lowest offset p, at most lastOffset, with EBh at p and 90h at p + 2,
// both inside the file, read from the file's current position (its start)
// in large sequential reads, each filled however few bytes the host gives
// at a time; -1 when there is none or a read fails.
int64_t findBootSignature(ImageFile& file, int32_t fileSize, int64_t lastOffset) {
  // No larger than the file needs: a small image takes a small window.
  const size_t readBytes = static_cast<size_t>(std::min(fileSize, kSearchReadBytes));
  std::vector<uint8_t> window(readBytes + 2);
  // Each window after the first starts with the last two bytes of the one
  // before, so a pattern across a read's end is still seen, and every file
  // offset is examined exactly once.
  size_t carried = 0;
  int64_t windowStart = 0;
  for (;;) {
    const int32_t more = file.readAllUpTo(std::span(window).subspan(carried, readBytes));
    if (more <= 0) return -1;
    const size_t filled = carried + static_cast<size_t>(more);
    // Only an EBh can start the pattern: the scan jumps from one to the next.
    const uint8_t* const begin = window.data();
    const uint8_t* const last = begin + (filled > 2 ? filled - 2 : 0);  // the first not examined
    for (const uint8_t* at = begin; at < last; ++at) {
      at = static_cast<const uint8_t*>(std::memchr(at, 0xEB, static_cast<size_t>(last - at)));
      if (at == nullptr) break;
      const int64_t offset = windowStart + (at - begin);
      if (offset > lastOffset) return -1;
      if (at[2] == 0x90) return offset;
    }
    if (windowStart + static_cast<int64_t>(filled) - 2 > lastOffset) return -1;
    if (filled < 2) return -1;
    window[0] = window[filled - 2];
    window[1] = window[filled - 1];
    windowStart += static_cast<int64_t>(filled) - 2;
    carried = 2;
  }
}

}  // namespace

int32_t searchBootSector(ImageFile& file) {
  const int32_t size = file.ok() ? file.size() : 0;
  if (size <= 0 || !file.seek(0)) return -1;
  // A file as long as 32-bit positions reach (its size is then told as
  // 2,147,483,647) or longer is searched up to the last 32-bit position:
  // a boot sector must start at one.
  return static_cast<int32_t>(findBootSignature(file, size, INT32_MAX));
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
