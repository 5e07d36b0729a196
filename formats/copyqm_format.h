#pragma once
// Reader of COPYQM images (code 5).

#include <memory>

#include "core/format_handler.h"

namespace flopex {

std::unique_ptr<FormatHandler> makeCopyqmReader();

}  // namespace flopex
