#pragma once
// The boot-sector search over files too long for 32-bit positions.

#include <cstdint>

#include "core/image_file.h"

namespace flopex {

// The lowest offset p, at most lastOffset, with EBh at p and 90h at p + 2
// (both inside the file), reading the file from its current position (its
// start) in large sequential reads; -1 when there is none or a read fails.
// Offsets are 64-bit; the search ends once p would pass lastOffset.
int64_t findBootSignatureInLargeFile(ImageFile& file, int64_t lastOffset);

}  // namespace flopex
