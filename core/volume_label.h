#pragma once
// A diskette's volume label: a line of DISKVOL.TXT in the directory being
// expanded into, or the target drive's own label.

#include "core/directory_entry.h"
#include "core/run_state.h"

namespace flopex {

inline constexpr const char* kVolumeListName = "DISKVOL.TXT";

// Records the label entry; never fails the walk. Failing to write
// DISKVOL.TXT is a fatal error.
// DISKVOL.TXT is written through `host`: the run's, or a catalogue's.
void recordVolumeLabel(RunState& run, HostServices host, Handle directory,
                       const DirectoryEntry& entry);

}  // namespace flopex
