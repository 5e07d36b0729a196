#pragma once
// The lines after an image's result line that name what it found damaged,
// so that no damaged image passes for a sound one.

#include <cstdint>

#include "core/damage_report.h"
#include "dos/console.h"

namespace flopex {

// One line per damaged place, in the order the walk met them: a path as
// written relative to the target, parts joined by the host's separator, a
// directory ending with it; or the system area's name.
void sayDamageLines(Console& out, const DamageReport& report);

// The count of damaged sectors a conversion wrote, after its result line.
void sayDamagedSectorCount(Console& out, uint32_t sectors);

}  // namespace flopex
