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

// The lowest offset at which a boot sector starts (EBh, any byte, 90h), read
// from the file's start in windows of a boot sector's size; -1 when there
// is none or a read fails.
int32_t searchBootSector(ImageFile& file);

}  // namespace flopex
