/*
 * Decides whether an existing file may be replaced, asking the user only where the policy does not
 * settle it. Both ask functions print the warning and the name, then leave the question and the
 * key to answerOverwriteQuestion, which flushes before it waits so that the prompt is visible.
 */
#include "platform/console_interaction.h"

#include "platform/dos_names.h"
#include "platform/program_texts.h"

namespace flopex {

namespace {

constexpr uint8_t kArchiveOnly = 0x20;

// The question after the name is shown: Yes, No or All from the keyboard,
// echoed; No where there is no keyboard.
bool answerOverwriteQuestion(DosServices& dos, Console& console, OverwritePolicy policy) {
  console.say(texts::kOverwriteQuestion);
  console.flush();
  bool answer = false;
  for (;;) {
    const int key = readKey(dos);
    // Tested before the cast to char, which would turn -1 into the byte FFh, a key code like any
    // other.
    if (key == kNoKeyboard) {
      console.sayCp437("n");
      break;
    }
    const char letter = upperAscii(static_cast<char>(key));
    if (letter == 'A') {
      console.sayCp437("a");
      policy.overwriteAll = true;
      answer = true;
    } else if (letter == 'Y') {
      console.sayCp437("y");
      answer = true;
    } else if (letter == 'N') {
      console.sayCp437("n");
    } else {
      continue;  // any other key is ignored and echoes nothing
    }
    break;
  }
  console.endLine();
  console.flush();
  return answer;
}

}  // namespace

int readKey(DosServices& dos) { return dos.readKey(); }

void clearLine(DosServices& dos) { dos.clearLine(); }

bool outputRedirected(DosServices& dos) {
  const uint16_t info = dos.outputDeviceInfo();
  // Both bits are needed: 82h is a console and gives false, while 80h alone, a character device
  // that is no console, counts as redirected.
  return !((info & kDeviceCharacter) && (info & kDeviceConsoleOutput));
}

bool askOverwrite(DosServices& dos, Console& console, Handle directory, std::string_view name,
                  OverwritePolicy policy, std::u16string_view longName) {
  if (!dos.entryExists(directory, name)) return true;
  if (policy.overwriteAll) {
    // Leaves just the archive bit, so read-only, hidden and system are cleared before the caller
    // replaces the file.
    dos.setAttributes(directory, name, kArchiveOnly);
    return true;
  }
  if (policy.onlyNewFiles) return false;

  console.say(texts::kOverwriteWarning);
  if (longName.empty()) {
    console.diskName(name);
  } else {
    console.longName(longName);
  }
  const bool answer = answerOverwriteQuestion(dos, console, policy);
  if (answer) dos.setAttributes(directory, name, kArchiveOnly);
  return answer;
}

bool askReplaceFile(DosServices& dos, Console& console, std::string_view shownName,
                    OverwritePolicy policy) {
  // Existence is not tested here, unlike in askOverwrite. overwriteAll wins when onlyNewFiles is
  // set too.
  if (policy.overwriteAll) return true;
  if (policy.onlyNewFiles) return false;
  console.say(texts::kOverwriteWarning);
  console.hostText(shownName);
  return answerOverwriteQuestion(dos, console, policy);
}

void pauseForKey(DosServices& dos, Console& console, bool pauseEnabled) {
  if (!pauseEnabled) return;
  console.say(texts::kPressAnyKey);
  console.flush();
  readKey(dos);
  clearLine(dos);
}

}  // namespace flopex
