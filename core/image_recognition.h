#pragma once
// Finding an image file (adding a missing extension), choosing its format
// and reading its geometry and capacity.

#include <memory>
#include <string>

#include "core/disk_image.h"

#include "core/run_state.h"

namespace flopex {

// The extensions tried, in order, for a name that does not open as given.
inline constexpr const char* kImageExtensions[] = {".BUF", ".DCF", ".DSK", ".DDI", ".IMG", ".360",
                                                  ".720", ".122", ".144", ".SDU", ".SDI", ".IMA",
                                                  ".TD0", ".IMD"};

// Recognises the named image: the file is opened once, offered to the
// probes and opened by the chosen format into its image; the name gains
// the extension under which the file opened. nullptr when the file is not
// an image.
std::unique_ptr<DiskImage> recogniseImage(RunState& run, std::string& name);

}  // namespace flopex
