#pragma once
// Plain images of no known copier: the boot sector is searched for
// (code 14), or lies behind a header whose size the user gives with /L
// (code 15).

#include <cstdint>

#include "core/image_format.h"
#include "formats/plain_image_reader.h"

namespace flopex {

const ImageFormat& autoSearchFormat();  // code 14
const ImageFormat& selectHeadFormat();  // code 15

// The lowest offset at which a boot sector starts (EBh, any byte, 90h), the
// file read sequentially from its start in large pieces; -1 when there is
// none, when a read fails, or when the first lies beyond the last 32-bit
// position.
int32_t searchBootSector(ImageFile& file);

}  // namespace flopex
