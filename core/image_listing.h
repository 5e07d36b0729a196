#pragma once
// The listing of an image's root directory (/I): one line per entry and a
// totals line; nothing is written to disk.

#include <string>

#include "core/disk_image.h"
#include "core/run_state.h"

namespace flopex {

void listImage(RunState& run, DiskImage& image);

// The lines of a root copy of rootEntries entries, with a pause after
// every 19 listed lines when the output is the console.
void listRoot(RunState& run, const ImageTables& tables, uint16_t rootEntries);

}  // namespace flopex
