#pragma once
// The one table of the image formats: a row each, in code order. Adding a
// format is its reader's file and one row here.

#include <span>

#include "core/format_registry.h"

namespace flopex {

std::span<const FormatRow> formatTable();

}  // namespace flopex
