#pragma once
// Readers of HD-COPY 1.7x (code 3) and HD-COPY 1.7α (code 6) images: one
// reader, two layouts, an instance each with its own state.

#include <memory>

#include "core/format_handler.h"

namespace flopex {

std::unique_ptr<FormatHandler> makeHdCopyReader();
std::unique_ptr<FormatHandler> makeHdCopyAlphaReader();

}  // namespace flopex
