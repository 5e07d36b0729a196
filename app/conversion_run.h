#pragma once
// /R in the two forms of the image run: where each image's plain image
// goes, and the result line.

#include <string>

#include "core/disk_image.h"
#include "core/run_state.h"

namespace flopex {

// The single form: output is a file, or a directory that exists or ends in
// a separator (the file goes into it; the latter is made where missing),
// or empty (the current directory). The exit code.
int convertSingleImage(RunState& run, const std::string& name, DiskImage& image,
                       const std::string& output);

// The pattern form: into directory, made where missing (the current
// directory when empty). False when the run must end: the directory
// cannot be made or the output is the image itself.
bool convertPatternImage(RunState& run, const std::string& name, DiskImage& image,
                         const std::string& directory);

}  // namespace flopex
