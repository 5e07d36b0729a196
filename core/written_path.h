#pragma once
// A path inside the target as it was written, for the lines that name
// entries after a result line (damage, recovery): relative to the target,
// the host's separator between the names, a directory ending with it, and
// each name shown as every diskette name is.

#include <vector>

#include "core/windows_names.h"
#include "dos/console.h"

namespace flopex {

void showWrittenPath(Console& console, const std::vector<EntryName>& path, bool directory);

}  // namespace flopex
