#pragma once
// The image work the command line asks for: one image, or every image that
// a pattern matches. Each image is recognised, reported, then listed,
// converted or expanded into its target by the one per-image dispatch.

#include <string>

#include "app/command_line.h"
#include "app/exit_codes.h"
#include "core/run_state.h"

namespace flopex {

// The exit code: 1 when the file is not an image or its target cannot be
// made, 0 otherwise; an image not expanded in full is counted in the run
// state, which turns the program's 0 into 2.
int expandSingleImage(RunState& run, const CommandLine& commandLine, std::string name);

int expandImagePattern(RunState& run, const CommandLine& commandLine, const std::string& pattern);

}  // namespace flopex
