#pragma once
// While a key is awaited the terminal is in raw mode. The signals that end
// or stop a terminal program are then taken as events on a descriptor
// instead of being delivered, so that the terminal's settings are given
// back before the program dies or stops by them.

#include <csignal>

namespace flopex {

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
  // Ends the program by the signal, as its default action does.
  [[noreturn]] void dieBy(int signal);
  // Stops the program as Ctrl+Z does; returns once it is continued.
  void stop();

 private:
  sigset_t taken_{};
  sigset_t before_{};
  int fd_ = -1;
};

}  // namespace flopex
