#pragma once
// The format of DISKDUPE images (code 2).

#include "core/image_format.h"

namespace flopex {

const ImageFormat& diskdupeFormat();

}  // namespace flopex
