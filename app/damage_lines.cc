/*
 * Prints what was found damaged: a line for each place in a report, the kind of damage first and
 * then where it lies, or a single line with a sector count. sayPlace leaves the line open, and its
 * caller ends it.
 */
#include "app/damage_lines.h"

#include "core/written_path.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

void sayPlace(Console& out, const DamagedPlace& place) {
  switch (place.area) {
    case DamagedArea::BootSector:
      out.say(texts::kBootSectorArea);
      return;
    case DamagedArea::Fat:
      out.say(texts::kFatArea);
      return;
    case DamagedArea::RootDirectory:
      out.say(texts::kRootDirectoryArea);
      return;
    case DamagedArea::Entry:
      // An entry has no fixed text, so it alone leaves the switch to be named by its path.
      break;
  }
  showWrittenPath(out, place.path, place.directory);
}

}  // namespace

void sayDamageLines(Console& out, const DamageReport& report) {
  for (const DamagedPlace& place : report.places()) {
    out.say(place.kind == DamageKind::BrokenChain ? texts::kBrokenChainIn
                                                  : texts::kDamagedSectorsIn);
    sayPlace(out, place);
    out.endLine();
  }
}

void sayDamagedSectorCount(Console& out, uint32_t sectors) {
  out.say(texts::kDamagedSectorCount);
  out.number(sectors);
  out.endLine();
}

}  // namespace flopex
