/*
 * Writes one recovery result as a console line: a lead text picked by the outcome, then the path,
 * then the byte counts of a partial recovery or the reason nothing was recovered.
 */
#include "core/recovery_lines.h"

#include "core/written_path.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

void showPath(Console& console, const RecoveryLine& line) {
  showWrittenPath(console, line.path, line.directory);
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
  // The cases leave the line open and share this end; an outcome without a case would print
  // nothing before it.
  console.endLine();
}

}  // namespace flopex
