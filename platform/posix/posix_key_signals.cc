#include "platform/posix/posix_key_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix_temporary_removal.h"

namespace flopex {

namespace {

// The signals whose default action ends the program, besides the real-time
// ones; KILL cannot be caught.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1,
    SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
    SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Delivers the signal with its default action, the signal mask as it was
// before the key wait except for the signal itself.
void raiseWithDefaultAction(int signal, const sigset_t& before) {
  std::signal(signal, SIG_DFL);
  sigset_t mask = before;
  sigdelset(&mask, signal);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  std::raise(signal);
}

}  // namespace

void addSignalsEndingOrStopping(sigset_t& set) {
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
}

bool stopsTheProgram(int signal) {
  for (const int stop : kStopSignals) {
    if (signal == stop) return true;
  }
  return false;
}

KeyWaitSignals::KeyWaitSignals() {
  sigset_t wanted;
  sigemptyset(&wanted);
  addSignalsEndingOrStopping(wanted);
  sigemptyset(&taken_);
  // A signal the program was started with ignored (nohup) stays ignored.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&wanted, signal) != 1) continue;
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&taken_, signal);
  }
  if (sigprocmask(SIG_BLOCK, &taken_, &before_) != 0) return;
  fd_ = signalfd(-1, &taken_, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) sigprocmask(SIG_SETMASK, &before_, nullptr);
}

KeyWaitSignals::~KeyWaitSignals() {
  if (fd_ < 0) return;
  ::close(fd_);
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

int KeyWaitSignals::take() {
  signalfd_siginfo info{};
  if (fd_ < 0 || ::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

void KeyWaitSignals::dieBy(int signal) {
  removeArmedTemporaryFile();
  raiseWithDefaultAction(signal, before_);
  // Not reached for the signals taken, whose default action ends the program.
  std::_Exit(128 + signal);
}

void KeyWaitSignals::stop(int signal) {
  struct sigaction previous{};
  sigaction(signal, nullptr, &previous);
  raiseWithDefaultAction(signal, before_);
  // Continued: the signals are taken as events again.
  sigaction(signal, &previous, nullptr);
  sigprocmask(SIG_BLOCK, &taken_, nullptr);
}

}  // namespace flopex
