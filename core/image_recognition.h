#pragma once
// Finding an image file (adding a missing extension), choosing its format
// and reading its geometry and capacity.

#include <string>

#include "core/run_state.h"

namespace flopex {

// The extensions tried, in order, for a name that does not open as given.
inline constexpr const char* kImageExtensions[] = {".BUF", ".DCF", ".DSK", ".DDI", ".IMG", ".360",
                                                  ".720", ".122", ".144", ".SDU", ".SDI", ".IMA",
                                                  ".TD0", ".IMD"};

// Recognises the named image; the name gains the extension under which the
// file opened. On a code other than 0 the geometry and imageDiskType
// describe the image.
FormatCode recogniseImage(RunState& run, std::string& name);

}  // namespace flopex
