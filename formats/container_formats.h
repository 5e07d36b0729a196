#pragma once
// The formats of the track-level containers: TeleDisk (code 16) and
// ImageDisk (code 17).

#include "core/image_format.h"

namespace flopex {

const ImageFormat& teleDiskFormat();
const ImageFormat& imageDiskFormat();

}  // namespace flopex
