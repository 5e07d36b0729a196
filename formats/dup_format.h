#pragma once
// Reader of DUP images (code 1).

#include <memory>

#include "core/format_handler.h"

namespace flopex {

std::unique_ptr<FormatHandler> makeDupReader();

}  // namespace flopex
