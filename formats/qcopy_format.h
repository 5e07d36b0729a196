#pragma once
// The format of QCOPY images (code 4).

#include "core/image_format.h"

namespace flopex {

const ImageFormat& qcopyFormat();

}  // namespace flopex
