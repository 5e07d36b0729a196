#include "app/help_screen.h"

#include "app/batch_driver.h"
#include "platform/console_interaction.h"
#include "platform/program_texts.h"

namespace flopex {

namespace {

// The same in both languages; "α" is byte E0h of code page 437.
constexpr const char* kFormatCodeLines[] = {
    "                1  DUP 3.0         8  DEC DISKIMAG",
    "                2  DISKDUPE        9  DISK CLONER",
    "                3  HD-COPY 1.7x    10 Sab Diskette",
    "                4  QCOPY Pro       11 DEC DUPDISK",
    "                5  COPYQM          12 PCSS COPYEZ",
    "                6  HD-COPY 1.7\xE0    13 SWDI 3.3",
    "                7  Disk Image",
};

}  // namespace

int showHelp(RunState& run) {
  Console& out = run.console;
  if (out.chinese()) {
    out.endLine();
    out.say(texts::kHelpUsage);
    out.endLine();
    out.endLine();
  } else {
    out.say(texts::kHelpUsage);
    out.endLine();
    out.endLine();
    out.endLine();
  }
  for (const TextPair& line : texts::kHelpOptions) {
    out.say(line);
    out.endLine();
  }
  pauseForKey(run.dos, out, run.options.pauseEnabled);
  out.say(texts::kHelpFormatHeading);
  out.endLine();
  for (const char* line : kFormatCodeLines) {
    out.sayCp437(line);
    out.endLine();
  }
  return kExitFatal;
}

}  // namespace flopex
