#pragma once
// Readers of the track-level containers: TeleDisk (code 16) and ImageDisk
// (code 17).

#include <memory>

#include "core/format_handler.h"

namespace flopex {

std::unique_ptr<FormatHandler> makeTeleDiskReader();
std::unique_ptr<FormatHandler> makeImageDiskReader();

}  // namespace flopex
