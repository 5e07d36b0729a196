#include "app/damage_lines.h"

#include "dos/dos_names.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

// A written name through the same rules as every diskette name on the
// console: a long name as the long names are shown, an 8.3 name trimmed as
// the host wrote it, control bytes as their glyphs either way.
void sayWrittenName(Console& out, const EntryName& name) {
  if (!name.longName.empty()) {
    out.longName(name.longName);
  } else {
    out.diskName(trimmedDosName(name.services.text()), name.services.page());
  }
}

void sayPlace(Console& out, char separator, const DamagedPlace& place) {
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
      break;
  }
  const std::string separatorText(1, separator);
  for (size_t i = 0; i < place.path.size(); ++i) {
    if (i > 0) out.hostText(separatorText);
    sayWrittenName(out, place.path[i]);
  }
  if (place.directory) out.hostText(separatorText);
}

}  // namespace

void sayDamageLines(Console& out, char separator, const DamageReport& report) {
  for (const DamagedPlace& place : report.places()) {
    out.say(place.kind == DamageKind::BrokenChain ? texts::kBrokenChainIn
                                                  : texts::kDamagedSectorsIn);
    sayPlace(out, separator, place);
    out.endLine();
  }
}

void sayDamagedSectorCount(Console& out, uint32_t sectors) {
  out.say(texts::kDamagedSectorCount);
  out.number(sectors);
  out.endLine();
}

}  // namespace flopex
