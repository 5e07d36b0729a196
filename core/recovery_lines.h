#pragma once
// What /U tells of each deleted entry it met, one line each after the
// result line: recovered whole or in part, or not, and why.

#include <cstdint>
#include <vector>

#include "core/windows_names.h"
#include "dos/console.h"

namespace flopex {

enum class RecoveryOutcome { Recovered, InPart, Overwritten, NameTaken };

struct RecoveryLine {
  RecoveryOutcome outcome = RecoveryOutcome::Recovered;
  // The names from the target down to the entry, as they are written.
  std::vector<EntryName> path;
  // A directory's path ends with the separator.
  bool directory = false;
  // In part: the bytes written of the size.
  uint32_t written = 0;
  uint32_t size = 0;
};

// The line, in the console's language; the path relative to the target,
// in host separators, each name shown as every diskette name is.
void showRecoveryLine(Console& console, const RecoveryLine& line);

}  // namespace flopex
