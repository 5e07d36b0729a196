/*
 * Gives the message that belongs to each result of an expansion.
 */
#include "core/expand_result.h"

#include "dos/program_texts.h"

namespace flopex {

const TextPair& expandResultMessage(ExpandResult result) {
  switch (result) {
    case ExpandResult::ExpandOk: return texts::kExpandOk;
    case ExpandResult::ImageBad: return texts::kImageBad;
    case ExpandResult::DiskWriteError: return texts::kDiskWriteError;
    case ExpandResult::DiskFull: return texts::kDiskFull;
    case ExpandResult::TargetDirError: return texts::kTargetDirError;
    case ExpandResult::WriteProtected: return texts::kWriteProtected;
  }
  // Reached only by a value that is no enumerator; without a default case, compilers can warn of a
  // result left out above.
  return texts::kImageBad;
}

}  // namespace flopex
