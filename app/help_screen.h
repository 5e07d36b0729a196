#pragma once
// The help screen: syntax, options and format codes in the message language.

#include "core/run_state.h"

namespace flopex {

// Prints the screen; the program then ends with exit code 1.
int showHelp(RunState& run);

}  // namespace flopex
