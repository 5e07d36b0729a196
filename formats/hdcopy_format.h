#pragma once
// The formats of HD-COPY 1.7x (code 3) and HD-COPY 1.7α (code 6): one
// image class, two versions of header and map.

#include "core/image_format.h"

namespace flopex {

const ImageFormat& hdCopyFormat();       // code 3
const ImageFormat& hdCopyAlphaFormat();  // code 6

}  // namespace flopex
