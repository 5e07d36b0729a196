#pragma once
// The results of an expansion and their messages.

#include <cstdint>

#include "dos/console.h"

namespace flopex {

enum class ExpandResult : uint8_t {
  ExpandOk = 0,
  ImageBad = 1,
  DiskWriteError = 2,
  DiskFull = 3,
  TargetDirError = 4,
  WriteProtected = 5,
};

const TextPair& expandResultMessage(ExpandResult result);

}  // namespace flopex
