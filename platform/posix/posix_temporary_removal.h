#pragma once
// The temporary file of a conversion goes when SIGINT, SIGTERM or SIGHUP
// ends the program: while it is armed, those signals remove it and then
// take their default action. The key wait, which takes the same signals
// as events, removes it too before the program dies by one.

#include <csignal>

namespace flopex {

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that none
// arrives between making a temporary file and arming its removal.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// The file `name` (at most 63 bytes) in the directory held open as
// `directory`; replaces what was armed before.
void armTemporaryRemoval(int directory, const char* name);
void disarmTemporaryRemoval();
// Removes the armed file, if any; safe inside a signal handler.
void removeArmedTemporaryFile();

}  // namespace flopex
