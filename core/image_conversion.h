#pragma once
// The conversion of an image to a plain sector image: the imaged sectors in
// order from the boot sector, as the image delivers them, written
// whole under a temporary name beside the output and renamed into place
// only once complete.

#include <string>

#include "core/disk_image.h"
#include "core/expand_result.h"
#include "core/run_state.h"

namespace flopex {

struct ConversionResult {
  enum class Kind {
    Converted,
    Failed,         // failure says why; no output was left behind
    NotReplaced,    // the output exists and was not to be replaced
    OutputIsInput,  // the output names the image file itself
  };
  Kind kind = Kind::Failed;
  ExpandResult failure = ExpandResult::ImageBad;
  // Sectors written that are not sound: stored as read with an error, or
  // (with /G) F6h for a sector that could not be read.
  uint32_t damagedSectors = 0;
};

ConversionResult convertImage(RunState& run, DiskImage& image, const std::string& outputPath);

// The plain image's file name for an image's base name: ".IMA" added, or
// ".ima" where the base name holds no upper-case letter.
std::string rawImageName(const std::string& baseName);

}  // namespace flopex
