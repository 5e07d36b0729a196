#pragma once
// The target directory of an expansion: made absolute, made if missing (one
// level only), and noted whether it lies on a diskette drive.

#include <string>

#include "core/run_state.h"

namespace flopex {

// Rewrites the target to its full form without a trailing "\" and makes
// sure the directory exists; false when it can neither be entered nor made.
// The program's working directory is never changed.
bool prepareTarget(RunState& run, std::string& target);

}  // namespace flopex
