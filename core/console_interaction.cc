/*
 * Asks the user for consent and waits for keys. Both questions settle what the policy can decide,
 * show the name in their own way and then share answerOverwriteQuestion, which loops until a key
 * counts.
 */
#include "core/console_interaction.h"

#include "dos/dos_names.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

// The question after the name is shown: Yes, No or All from the keyboard,
// echoed; No where there is no keyboard.
bool answerOverwriteQuestion(ConsoleKeys& keys, Console& console, OverwritePolicy policy) {
  console.say(texts::kOverwriteQuestion);
  console.flush();
  bool answer = false;
  for (;;) {
    const int key = readKey(keys);
    // Tested before the cast to char, which could turn the value into that of an ordinary key.
    if (key == kNoKeyboard) {
      console.sayCp437("n");
      break;
    }
    const char letter = upperAscii(static_cast<char>(key));
    if (letter == 'A') {
      console.sayCp437("a");
      // The policy is a copy, but this member is a reference, so the caller's flag is set and
      // later questions return true at once.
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

int readKey(ConsoleKeys& keys) { return keys.readKey(); }

void clearLine(ConsoleKeys& keys) { keys.clearLine(); }

bool outputRedirected(ConsoleKeys& keys) {
  const uint16_t info = keys.outputDeviceInfo();
  // Both bits must be set: a character device that is not the console counts as redirected, just
  // as a file does.
  return !((info & kDeviceCharacter) && (info & kDeviceConsoleOutput));
}

bool askOverwrite(HostServices host, Console& console, Handle directory, const TargetName& name,
                  OverwritePolicy policy, std::u16string_view longName) {
  // A free name is granted before the policy is looked at, so onlyNewFiles refuses existing
  // entries only. overwriteAll is tested before it and wins when both are set.
  if (!host.tree.entryExists(directory, name)) return true;
  if (policy.overwriteAll) return true;
  if (policy.onlyNewFiles) return false;

  console.say(texts::kOverwriteWarning);
  if (longName.empty()) {
    console.diskName(name.text(), name.page());
  } else {
    console.longName(longName);
  }
  // A yes lets createFile replace the file, read-only or not.
  return answerOverwriteQuestion(host.console, console, policy);
}

bool askReplaceFile(ConsoleKeys& keys, Console& console, std::string_view shownName,
                    OverwritePolicy policy) {
  if (policy.overwriteAll) return true;
  if (policy.onlyNewFiles) return false;
  console.say(texts::kOverwriteWarning);
  console.hostText(shownName);
  return answerOverwriteQuestion(keys, console, policy);
}

void pauseForKey(ConsoleKeys& keys, Console& console, bool pauseEnabled) {
  if (!pauseEnabled) return;
  console.say(texts::kPressAnyKey);
  console.flush();
  // The key itself does not matter, and kNoKeyboard ends the pause too.
  readKey(keys);
  clearLine(keys);
}

}  // namespace flopex
