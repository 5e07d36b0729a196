#include "platform/posix/posix_temporary_removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>

namespace flopex {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kNameBytes = 64;

// A signal handler can reach nothing but static storage: this is the one
// place the program keeps state outside its objects.
struct ArmedFile {
  volatile sig_atomic_t armed = 0;
  int directory = -1;
  char name[kNameBytes] = {};
  struct sigaction before[std::size(kEndingSignals)] = {};
  bool installed[std::size(kEndingSignals)] = {};
};
ArmedFile armedFile;

void removeAndDie(int signal) {
  removeArmedTemporaryFile();
  // SA_RESETHAND gave the signal its default action back, and SA_NODEFER
  // lets it through at once.
  std::raise(signal);
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : kEndingSignals) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void armTemporaryRemoval(int directory, const char* name) {
  disarmTemporaryRemoval();
  const size_t length = std::strlen(name);
  if (length >= kNameBytes) return;
  std::memcpy(armedFile.name, name, length + 1);
  armedFile.directory = directory;
  armedFile.armed = 1;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction current{};
    // A signal the program was started with ignored (nohup) stays ignored.
    if (sigaction(kEndingSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction removing{};
    removing.sa_handler = removeAndDie;
    sigemptyset(&removing.sa_mask);
    removing.sa_flags = SA_RESETHAND | SA_NODEFER;
    armedFile.installed[i] = sigaction(kEndingSignals[i], &removing, &armedFile.before[i]) == 0;
  }
}

void disarmTemporaryRemoval() {
  armedFile.armed = 0;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (armedFile.installed[i]) sigaction(kEndingSignals[i], &armedFile.before[i], nullptr);
    armedFile.installed[i] = false;
  }
}

void removeArmedTemporaryFile() {
  if (armedFile.armed == 0) return;
  armedFile.armed = 0;
  unlinkat(armedFile.directory, armedFile.name, 0);
}

}  // namespace flopex
