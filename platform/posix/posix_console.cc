// Console, keys and locale on a POSIX host.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>

#include "dos/host_name_case.h"
#include "platform/posix/posix_key_signals.h"
#include "platform/posix/posix_host.h"

namespace flopex {

namespace {

constexpr size_t kOutputFlushBytes = 1 << 16;
constexpr int kCtrlC = 0x03;
constexpr int kEscape = 0x1B;
constexpr int kCtrlZ = 0x1A;

const char* firstSetVariable(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// The name of the charset of the locale in force or, where the locale the
// environment names is not installed, the one its name carries
// ("zh_CN.UTF-8"); empty when neither says.
std::string localeCharsetName() {
  std::string charset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    charset = nl_langinfo(CODESET);
  } else if (const char* name = firstSetVariable({"LC_ALL", "LC_CTYPE", "LANG"})) {
    std::string_view text(name);
    const size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
      text.remove_prefix(dot + 1);
      charset = std::string(text.substr(0, text.find('@')));
    }
  }
  std::setlocale(LC_CTYPE, "C");
  return charset;
}

// Terminal settings for one key: no line editing, no echo, no signals (a
// Ctrl+C is seen and handled so that the settings are restored first).
class RawKeyMode {
 public:
  explicit RawKeyMode(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) == 0) enter();
  }
  // Raw from the settings the terminal had before the key wait; again so
  // after the program was stopped and continued.
  void enter() {
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawKeyMode() { restore(); }
  RawKeyMode(const RawKeyMode&) = delete;
  RawKeyMode& operator=(const RawKeyMode&) = delete;

  bool active() const { return active_; }
  void restore() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
    active_ = false;
  }
  // Waits at most a tenth of a second for the next byte of a sequence.
  int nextByteSoon() {
    termios quick{};
    if (tcgetattr(fd_, &quick) != 0) return -1;
    quick.c_cc[VMIN] = 0;
    quick.c_cc[VTIME] = 1;
    tcsetattr(fd_, TCSANOW, &quick);
    unsigned char byte = 0;
    const ssize_t got = ::read(fd_, &byte, 1);
    return got == 1 ? byte : -1;
  }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Consumes the rest of an escape sequence (CSI "ESC [ ... final", SS3
// "ESC O x", the Linux console's "ESC [ [ x", or Alt+key).
void consumeEscapeSequence(RawKeyMode& mode, int second) {
  if (second == 'O') {
    mode.nextByteSoon();
    return;
  }
  if (second != '[') return;
  int byte = mode.nextByteSoon();
  if (byte == '[') {
    mode.nextByteSoon();
    return;
  }
  while (byte >= 0x20 && byte < 0x40) byte = mode.nextByteSoon();
}

// Waits for one byte from the terminal or one of the signals taken during
// the key wait: 0 with the byte, the signal's number (Ctrl+Z as SIGTSTP),
// or -1 when the terminal is gone.
int waitForKeyByte(int terminal, KeyWaitSignals& signals, unsigned char& byte) {
  for (;;) {
    pollfd ready[2] = {{terminal, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    const int count = ::poll(ready, signals.fd() < 0 ? 1 : 2, -1);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (ready[1].revents & POLLIN) {
      const int signal = signals.take();
      if (signal != 0) return signal;
    }
    if (ready[0].revents == 0) continue;
    const ssize_t got = ::read(terminal, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got != 1) return -1;
    return byte == kCtrlZ ? SIGTSTP : 0;
  }
}

}  // namespace

PosixHost::PosixHost() {
  const std::string charsetName = localeCharsetName();
  charset_ = hostCharsetFromName(charsetName);
  nameBytes_ = hostNameBytesFromCharsetName(charsetName);
  // Output that cannot be delivered (a closed pipe) is reported as the
  // program's write error, not ended by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor a file that grows past the file-size limit: the write fails with
  // EFBIG and is reported as a write error.
  std::signal(SIGXFSZ, SIG_IGN);
  // With TZ unset the C library looks at /etc/localtime again for every
  // date it converts; naming that same zone file lets it read it once.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

PosixHost::~PosixHost() {
  flushOutput();
  for (auto& [fd, entries] : directories_) ::close(fd);
  if (terminal_ >= 0) ::close(terminal_);
}

void PosixHost::writeOutput(std::string_view bytes) {
  output_ += bytes;
  if (output_.size() >= kOutputFlushBytes) flushOutput();
}

bool PosixHost::flushOutput() {
  size_t done = 0;
  while (!outputLost_ && done < output_.size()) {
    const ssize_t put = ::write(STDOUT_FILENO, output_.data() + done, output_.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) outputLost_ = true;
    if (put > 0) done += static_cast<size_t>(put);
  }
  output_.clear();
  // Once something could not be delivered, the next flush says so too,
  // whoever asks.
  return !outputLost_;
}

uint16_t PosixHost::outputDeviceInfo() {
  if (isatty(STDOUT_FILENO)) return kDeviceCharacter | kDeviceConsoleOutput;
  struct stat info{};
  if (fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode)) return kDeviceCharacter;
  return 0;
}

int PosixHost::terminal() {
  if (terminal_ == -2) terminal_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return terminal_;
}

int PosixHost::readKey() {
  const int fd = terminal();
  if (fd < 0) return kNoKeyboard;
  // Made before the raw mode and so undone after it: a signal that comes
  // late is delivered only once the terminal is given back.
  KeyWaitSignals signals;
  RawKeyMode mode(fd);
  if (!mode.active()) return kNoKeyboard;
  unsigned char byte = 0;
  for (;;) {
    const int signal = waitForKeyByte(fd, signals, byte);
    if (signal == 0) break;
    if (signal < 0) return kNoKeyboard;
    // The terminal is given back before the program dies or stops.
    mode.restore();
    flushOutput();
    if (!stopsTheProgram(signal)) signals.dieBy(signal);
    signals.stop(signal);
    mode.enter();
  }
  switch (byte) {
    case kCtrlC:
      // Interrupt as the terminal would, with its settings given back.
      mode.restore();
      flushOutput();
      signals.dieBy(SIGINT);
    case kEscape: {
      const int second = mode.nextByteSoon();
      if (second < 0) return kEscape;  // the Esc key alone
      consumeEscapeSequence(mode, second);
      return 0;  // a function or cursor key
    }
    case 0x7F: return 0x08;  // the Backspace key
    case 0x08: return 0xD0;  // Ctrl+H, told apart from Backspace as the BIOS does
    default: return byte;
  }
}

void PosixHost::clearLine() {
  writeOutput("\r");
  if (isatty(STDOUT_FILENO)) writeOutput("\x1b[K");
  flushOutput();
}

bool PosixHost::localePrefersChinese() {
  const char* name = firstSetVariable({"LC_ALL", "LC_MESSAGES", "LANG"});
  return name != nullptr && std::string_view(name).substr(0, 2) == "zh";
}

}  // namespace flopex
