#include "core/recovery_lines.h"

#include "dos/dos_names.h"
#include "platform/host_path_separator.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

void showName(Console& console, const EntryName& name) {
  if (name.longName.empty()) {
    console.diskName(trimmedDosName(name.services.text()), name.services.page());
  } else {
    console.longName(name.longName);
  }
}

void showPath(Console& console, const RecoveryLine& line) {
  const std::string separator(1, kHostPathSeparator);
  for (size_t i = 0; i < line.path.size(); ++i) {
    if (i > 0) console.sayCp437(separator);
    showName(console, line.path[i]);
  }
  if (line.directory) console.sayCp437(separator);
}

}  // namespace

void showRecoveryLine(Console& console, const RecoveryLine& line) {
  switch (line.outcome) {
    case RecoveryOutcome::Recovered:
      console.say(texts::kRecovered);
      showPath(console, line);
      break;
    case RecoveryOutcome::InPart:
      console.say(texts::kRecoveredInPart);
      showPath(console, line);
      console.sayCp437(" (");
      console.number(line.written);
      console.say(texts::kInPartOf);
      console.number(line.size);
      console.say(texts::kInPartBytes);
      break;
    case RecoveryOutcome::Overwritten:
      console.say(texts::kNotRecovered);
      showPath(console, line);
      console.say(texts::kOverwritten);
      break;
    case RecoveryOutcome::NameTaken:
      console.say(texts::kNotRecovered);
      showPath(console, line);
      console.say(texts::kNameTaken);
      break;
  }
  console.endLine();
}

}  // namespace flopex
