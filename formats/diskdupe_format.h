#pragma once
// Reader of DISKDUPE images (code 2).

#include <memory>

#include "core/format_handler.h"

namespace flopex {

std::unique_ptr<FormatHandler> makeDiskdupeReader();

}  // namespace flopex
