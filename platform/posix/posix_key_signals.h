#pragma once
// While a key is awaited the terminal is in raw mode. Every signal that
// would end or stop the program is then taken as an event on a descriptor
// instead of being delivered, so that the terminal's settings are given
// back before the program dies or stops by it. Signals the program was
// started with ignored, or ignores itself (PIPE, XFSZ), stay ignored.

#include <csignal>

namespace flopex {

// Adds to the set every signal whose default action ends the program
// (with or without a core dump), real-time signals included, and the
// stop signals TSTP, TTIN and TTOU. KILL and STOP cannot be taken.
void addSignalsEndingOrStopping(sigset_t& set);

// Does the signal's default action stop the program (TSTP, TTIN, TTOU)?
bool stopsTheProgram(int signal);

class KeyWaitSignals {
 public:
  KeyWaitSignals();
  ~KeyWaitSignals();
  KeyWaitSignals(const KeyWaitSignals&) = delete;
  KeyWaitSignals& operator=(const KeyWaitSignals&) = delete;

  // Readable when one of the signals came; -1 when they could not be taken
  // as events (they are then delivered as usual).
  int fd() const { return fd_; }
  // The signal that came, or 0.
  int take();
  // Ends the program by the signal, as its default action does. The
  // terminal must have been given back already; whatever else has to go
  // before the program dies by a signal goes here too.
  [[noreturn]] void dieBy(int signal);
  // Stops the program by a stop signal, as its default action does;
  // returns once it is continued, the signals taken as events again.
  void stop(int signal);

 private:
  sigset_t taken_{};
  sigset_t before_{};
  int fd_ = -1;
};

}  // namespace flopex
