#pragma once
// The format of DUP images (code 1).

#include "core/image_format.h"

namespace flopex {

const ImageFormat& dupFormat();

}  // namespace flopex
