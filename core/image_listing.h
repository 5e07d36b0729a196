#pragma once
// The listing of an image's root directory (/I): one line per entry and a
// totals line; nothing is written to disk.

#include <string>

#include "core/expand_result.h"
#include "core/run_state.h"

namespace flopex {

// With a manifest, the whole tree is then walked over the same tables,
// every file read and hashed and nothing written. The result: ImageBad
// where the tables cannot be loaded, else the walk's (ExpandOk without a
// manifest).
ExpandResult listImage(RunState& run, const std::string& imageName, FormatCode code);

// The lines of a root copy, with a pause after every 19 listed lines when
// the output is the console.
void listRoot(RunState& run, const ImageTables& tables);

}  // namespace flopex
