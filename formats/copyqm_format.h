#pragma once
// The format of COPYQM images (code 5).

#include "core/image_format.h"

namespace flopex {

const ImageFormat& copyqmFormat();

}  // namespace flopex
