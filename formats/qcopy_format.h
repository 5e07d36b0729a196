#pragma once
// Reader of QCOPY images (code 4).

#include <memory>

#include "core/format_handler.h"

namespace flopex {

std::unique_ptr<FormatHandler> makeQcopyReader();

}  // namespace flopex
