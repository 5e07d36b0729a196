#include "platform/posix/posix_own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/posix/posix_errors.h"

namespace flopex {

namespace {

constexpr int kNoSurprises = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

void reach(OwnFileProbe* probe, OwnFileStep step) {
  if (probe != nullptr) probe->reached(step);
}

OwnFile failure(DosError error) { return OwnFile{-1, error}; }

// A link, FIFO, device or directory is no file of the tree's to replace.
DosError refusal(int error) {
  return error == ELOOP || error == ENXIO || error == EISDIR || error == EEXIST ? DosError::AccessDenied
                                                                               : dosErrorFromErrno(error);
}

// Looks at the entry without following a link: present, and a regular file?
bool looksRegular(int directory, const std::string& name, bool& exists) {
  struct stat info{};
  exists = fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  return exists && S_ISREG(info.st_mode);
}

bool copyAll(int from, int to) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

// The signals whose default ends or stops the program, held back while
// this is alive and delivered when it goes.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGTSTP}) {
      sigaddset(&ending, signal);
    }
    held_ = pthread_sigmask(SIG_BLOCK, &ending, &before_) == 0;
  }
  ~HeldSignals() {
    if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_{};
  bool held_ = false;
};

// A new file beside the name, under a name of this run's own: whatever an
// image or an earlier run left under such a name is passed by, never used.
OwnFile createCopyName(int directory, const std::string& name, std::string& fresh) {
  OwnFile file = failure(DosError::AccessDenied);
  for (int attempt = 1; attempt <= 100; ++attempt) {
    fresh = "." + name + ".flopex-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    file = createNewFile(directory, fresh);
    if (file.fd >= 0 || file.error != DosError::AccessDenied) return file;
  }
  return file;
}

}  // namespace

OwnFile createNewFile(int directory, const std::string& name) {
  const int fd = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoSurprises, 0666);
  if (fd < 0) return failure(refusal(errno));
  return OwnFile{fd, DosError::None};
}

OwnFile replaceFile(int directory, const std::string& name, OwnFileProbe* probe) {
  bool exists = false;
  if (!looksRegular(directory, name, exists) && exists) return failure(DosError::AccessDenied);
  reach(probe, OwnFileStep::Looked);
  // Whatever holds the name now is only a name in the tree: removing it
  // changes no file's bytes, and the exclusive create below refuses
  // anything that takes the name again meanwhile.
  if (exists && unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) return failure(refusal(errno));
  reach(probe, OwnFileStep::Unlinked);
  return createNewFile(directory, name);
}

OwnFile replaceFileForAppend(int directory, const std::string& name, OwnFileProbe* probe) {
  bool exists = false;
  if (!looksRegular(directory, name, exists)) return failure(DosError::AccessDenied);
  reach(probe, OwnFileStep::Looked);
  const int old = openat(directory, name.c_str(), O_RDONLY | kNoSurprises);
  if (old < 0) return failure(refusal(errno));
  reach(probe, OwnFileStep::Opened);
  struct stat info{};
  if (fstat(old, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(old);
    return failure(DosError::AccessDenied);
  }
  // The copy exists only until the rename, and no signal ends the program
  // in between: no copy is ever left behind.
  const HeldSignals held;
  std::string fresh;
  OwnFile file = createCopyName(directory, name, fresh);
  if (file.fd < 0) {
    ::close(old);
    return file;
  }
  const bool copied = copyAll(old, file.fd);
  ::close(old);
  if (!copied || renameat(directory, fresh.c_str(), directory, name.c_str()) != 0) {
    const DosError error = copied ? refusal(errno) : DosError::WriteFault;
    ::close(file.fd);
    unlinkat(directory, fresh.c_str(), 0);
    return failure(error);
  }
  return file;
}

}  // namespace flopex
