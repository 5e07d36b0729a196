#include "core/boot_signature_search.h"

#include <cstring>
#include <vector>

namespace flopex {

namespace {

// Large enough that a file of gigabytes is read in few host calls.
constexpr size_t kSearchReadBytes = size_t{1} << 20;

}  // namespace

int64_t findBootSignatureInLargeFile(ImageFile& file, int64_t lastOffset) {
  std::vector<uint8_t> window(kSearchReadBytes + 2);
  // Each window after the first starts with the last two bytes of the one
  // before, so a pattern across a read's end is still seen, and every file
  // offset is examined exactly once.
  size_t carried = 0;
  int64_t windowStart = 0;
  for (;;) {
    const int32_t more = file.readAllUpTo(std::span(window).subspan(carried, kSearchReadBytes));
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

}  // namespace flopex
