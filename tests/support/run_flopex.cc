#include "tests/support/run_flopex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

extern char** environ;

namespace flopex::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kFlopexTimeout{20};
constexpr std::chrono::seconds kHostToolTimeout{60};
// How long a typed step waits for the program to put the terminal into its
// key-reading mode before typing anyway.
constexpr std::chrono::seconds kKeyModeWait{2};

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// argv or envp for execve, built before fork so that the child only calls
// async-signal-safe functions.
class CStringArray {
 public:
  explicit CStringArray(const std::vector<std::string>& strings) : strings_(strings) {
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// What the child's descriptors 0, 1 and 2 become, and whether a terminal
// becomes its controlling terminal.
struct ChildSetup {
  std::string program;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::filesystem::path cwd;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  int controllingTerminal = -1;  // -1: none
  // Run the program as a shell with job control would: in a foreground
  // process group of its own below the session leader, so that Ctrl+Z can
  // stop it (the kernel does not stop an orphaned process group).
  bool jobControl = false;
};

// The session leader of a job-control run: mirrors the job's stops on
// itself (so that the harness, its parent, sees them), continues the job
// when it is continued, and ends as the job ended. Async-signal-safe calls
// only.
[[noreturn]] void leadJob(pid_t job) {
  for (;;) {
    int status = 0;
    if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(126);
    if (WIFSTOPPED(status)) {
      ::raise(SIGSTOP);
      ::kill(-job, SIGCONT);
      continue;
    }
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
  }
}

// Starts the child in a session of its own (so it has no controlling
// terminal unless one is given, and its process group can be killed whole).
// Returns its pid, or -1.
pid_t spawnChild(const ChildSetup& setup) {
  CStringArray argv(setup.argv);
  CStringArray envp(setup.env);
  const std::string cwd = setup.cwd.string();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;

  // Child: only async-signal-safe calls from here on.
  if (::setsid() < 0) ::_exit(126);
  if (setup.controllingTerminal >= 0 && ::ioctl(setup.controllingTerminal, TIOCSCTTY, 0) < 0) {
    ::_exit(126);
  }
  if (::dup2(setup.stdinFd, 0) < 0 || ::dup2(setup.stdoutFd, 1) < 0 ||
      ::dup2(setup.stderrFd, 2) < 0) {
    ::_exit(126);
  }
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::signal(SIGPIPE, SIG_DFL);
  if (setup.jobControl) {
    ::signal(SIGTTOU, SIG_IGN);  // so that the leader may hand the terminal over
    const pid_t job = ::fork();
    if (job < 0) ::_exit(126);
    if (job > 0) {
      ::setpgid(job, job);
      ::tcsetpgrp(setup.controllingTerminal, job);
      leadJob(job);
    }
    ::setpgid(0, 0);
    ::tcsetpgrp(setup.controllingTerminal, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
  }
  ::execve(setup.program.c_str(), argv.get(), envp.get());
  ::_exit(127);
}

int statusToExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void killGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Waits for the child until the deadline; kills it then. Returns the exit
// code, or nullopt when it had to be killed.
std::optional<int> reapChild(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return statusToExitCode(status);
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) {
      killGroup(pid);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::nullopt;
    }
    ::usleep(2000);
  }
}

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(left.count());
}

// Reads what is there; false at end of file or when the other side is gone
// (a pty master reads EIO once no process holds the slave open).
bool readSome(int fd, std::string& out) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool hasName(const std::vector<std::string>& env, const std::string& name) {
  const std::string prefix = name + "=";
  for (const std::string& entry : env) {
    if (entry.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::vector<std::string> flopexEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> full = env;
  if (!hasName(full, "PATH")) {
    const char* path = std::getenv("PATH");
    full.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  }
  if (!hasName(full, "TZ")) {
    if (const char* tz = std::getenv("TZ"); tz != nullptr) full.push_back(std::string("TZ=") + tz);
  }
  return full;
}

std::string describeCommand(const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  std::string text = program.filename().string();
  for (const std::string& a : args) text += " '" + a + "'";
  return text;
}

std::vector<std::string> programArgv(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs a child whose standard output is a pipe, collecting the output until
// it ends or the deadline passes. Returns nullopt for a run that was killed.
std::optional<RunResult> runWithPipe(ChildSetup setup, std::chrono::seconds timeout,
                                     bool mergeStderr) {
  RunResult result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);
  Fd devNullIn(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd devNullOut(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  setup.stdinFd = devNullIn.get();
  setup.stdoutFd = writeEnd.get();
  setup.stderrFd = mergeStderr ? writeEnd.get() : devNullOut.get();

  const Clock::time_point deadline = Clock::now() + timeout;
  const pid_t pid = spawnChild(setup);
  writeEnd.reset();
  if (pid < 0) return result;

  bool timedOut = false;
  for (;;) {
    pollfd p{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timedOut = true;
      break;
    }
    if (!readSome(readEnd.get(), result.output)) break;
  }
  if (timedOut) killGroup(pid);
  const std::optional<int> code = reapChild(pid, timedOut ? Clock::now() : deadline);
  if (!code || timedOut) return std::nullopt;
  result.exitCode = *code;
  return result;
}

// Console lines of the Windows program end in CR LF. Every line end is
// checked to be one, then read as LF, so that the tests compare the same
// bytes on both hosts.
std::string linesWithoutCr(const std::string& output) {
  std::string lines;
  lines.reserve(output.size());
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) ADD_FAILURE() << "a console line ends in LF alone at byte " << i << ":\n" << output;
    lines.push_back(output[i]);
  }
  return lines;
}

}  // namespace

std::filesystem::path flopexBinary() {
  if (const char* binary = std::getenv("FLOPEX_BINARY"); binary != nullptr && *binary != '\0') return binary;
  return FLOPEX_BINARY;
}

bool flopexBinaryExists() { return ::access(flopexBinary().c_str(), X_OK) == 0; }

std::string flopexRunner() {
  const char* runner = std::getenv("FLOPEX_RUNNER");
  return runner != nullptr ? runner : "";
}

bool testingWindowsProgram() { return !flopexRunner().empty() || flopexBinary().extension() == ".exe"; }

std::filesystem::path samplesDir() {
  if (const char* dir = std::getenv("FLOPEX_SAMPLES"); dir != nullptr && *dir != '\0') return dir;
  return FLOPEX_SAMPLES;
}

std::filesystem::path findHostTool(const std::string& name) {
  std::string dirs;
  if (const char* path = std::getenv("PATH"); path != nullptr) dirs = path;
  // mkfs.fat lives in sbin, which an unprivileged user's PATH often lacks.
  dirs += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream stream(dirs);
  std::string dir;
  while (std::getline(stream, dir, ':')) {
    if (dir.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

RunResult runHostTool(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnv) {
  RunResult failed;
  if (argv.empty()) return failed;
  ChildSetup setup;
  setup.program = findHostTool(argv[0]).string();
  if (setup.program.empty()) {
    failed.output = argv[0] + ": not found";
    return failed;
  }
  setup.argv = argv;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!hasName(extraEnv, name)) setup.env.push_back(entry);
  }
  setup.env.insert(setup.env.end(), extraEnv.begin(), extraEnv.end());
  std::optional<RunResult> result = runWithPipe(setup, kHostToolTimeout, true);
  if (!result) {
    ADD_FAILURE() << argv[0] << " ran for more than " << kHostToolTimeout.count()
                  << " s and was killed";
    return failed;
  }
  return *result;
}

RunResult runFlopex(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const std::vector<std::string>& env) {
  if (!testingWindowsProgram()) return runProgram(flopexBinary(), args, cwd, env, kFlopexTimeout);
  // Wine keeps file names in the locale's charset: the C locale would
  // refuse every name beyond ASCII, which Windows itself never does.
  std::vector<std::string> full;
  for (const std::string& entry : env) full.push_back(entry == "LANG=C" ? "LANG=C.UTF-8" : entry);
  std::vector<std::string> argv = args;
  std::filesystem::path program = flopexBinary();
  if (!flopexRunner().empty()) {
    argv.insert(argv.begin(), program.string());
    program = findHostTool(flopexRunner());
    // The runner's own settings (a Wine prefix, its debug channels) come
    // from the test's environment.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if ((name.rfind("WINE", 0) == 0 || name == "HOME" || name == "USER") && !hasName(full, name)) {
        full.push_back(entry);
      }
    }
  }
  RunResult result = runProgram(program, argv, cwd, full, kFlopexTimeout);
  // The program prints its banner before anything else, so a run with no
  // output at all never reached it: Wine failed to start it (seen on a
  // loaded machine). Such a start is tried again, twice at the most.
  for (int retry = 0; retry < 2 && result.output.empty() && result.exitCode != 0; ++retry) {
    result = runProgram(program, argv, cwd, full, kFlopexTimeout);
  }
  result.output = linesWithoutCr(result.output);
  return result;
}

RunResult runFlopexOnPty(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::vector<std::string>& env, const std::vector<PtyStep>& steps,
                         bool jobControl) {
  return runProgramOnPty(flopexBinary(), args, cwd, env, steps, jobControl);
}

RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::vector<std::string>& env,
                     std::chrono::seconds timeout) {
  ChildSetup setup;
  setup.program = program.string();
  setup.argv = programArgv(program, args);
  setup.env = flopexEnvironment(env);
  setup.cwd = cwd;
  std::optional<RunResult> result = runWithPipe(setup, timeout, false);
  if (!result) {
    ADD_FAILURE() << describeCommand(program, args) << " in " << cwd << " ran for more than "
                  << timeout.count() << " s and was killed";
    return RunResult{};
  }
  return *result;
}

namespace {

bool lineModeOn(int master) {
  termios now{};
  const auto wanted = static_cast<tcflag_t>(ICANON | ECHO);
  return ::tcgetattr(master, &now) == 0 && (now.c_lflag & wanted) == wanted;
}

// Sends the signal of a step; a SIGCONT only once the program has stopped,
// noting the terminal's mode then. False while that is not yet so. In a
// job-control run a SIGCONT goes to the session leader, which continues the
// job; any other signal goes to the job, the terminal's foreground group.
bool sendSignalWhenDue(pid_t pid, int master, int signal, bool jobControl, RunResult& result) {
  if (signal == SIGCONT) {
    int status = 0;
    if (::waitpid(pid, &status, WUNTRACED | WNOHANG) != pid || !WIFSTOPPED(status)) return false;
    result.lineModeWhileStopped = lineModeOn(master);
  } else if (jobControl) {
    const pid_t job = ::tcgetpgrp(master);
    if (job <= 0 || job == pid) return false;
    ::kill(-job, signal);
    return true;
  }
  ::kill(pid, signal);
  return true;
}

}  // namespace

RunResult runProgramOnPty(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::vector<std::string>& env, const std::vector<PtyStep>& steps,
                          bool jobControl) {
  RunResult result;
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    ADD_FAILURE() << "cannot open a pseudo-terminal: " << std::strerror(errno);
    return result;
  }
  char slaveName[256];
  if (::ptsname_r(master.get(), slaveName, sizeof slaveName) != 0) {
    ADD_FAILURE() << "cannot name the pseudo-terminal: " << std::strerror(errno);
    return result;
  }
  // The slave is opened here and inherited, so that keys typed before the
  // program first reads are already queued on an open terminal.
  Fd slave(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) {
    ADD_FAILURE() << "cannot open " << slaveName << ": " << std::strerror(errno);
    return result;
  }
  termios mode{};
  if (::tcgetattr(slave.get(), &mode) == 0) {
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
    ::tcsetattr(slave.get(), TCSANOW, &mode);
  }
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ::ioctl(slave.get(), TIOCSWINSZ, &size);

  Fd devNullIn(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd devNullOut(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ChildSetup setup;
  setup.program = program.string();
  setup.argv = programArgv(program, args);
  setup.env = flopexEnvironment(env);
  setup.cwd = cwd;
  setup.stdinFd = devNullIn.get();
  setup.stdoutFd = slave.get();
  setup.stderrFd = devNullOut.get();
  setup.controllingTerminal = slave.get();
  setup.jobControl = jobControl;

  const Clock::time_point deadline = Clock::now() + kFlopexTimeout;
  const pid_t pid = spawnChild(setup);
  slave.reset();
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << describeCommand(program, args);
    return result;
  }

  size_t step = 0;
  size_t searchFrom = 0;
  // Set once a step's text has been seen and its keys wait for the program
  // to be ready to read them.
  bool typing = false;
  Clock::time_point typingSince;
  bool timedOut = false;
  bool ended = false;
  while (!ended) {
    if (step < steps.size() && !typing) {
      const std::string& text = steps[step].waitFor;
      const size_t at = text.empty() ? searchFrom : result.output.find(text, searchFrom);
      if (at != std::string::npos) {
        searchFrom = at + text.size();
        typing = true;
        typingSince = Clock::now();
      }
    }
    if (typing) {
      termios now{};
      const bool keyMode = ::tcgetattr(master.get(), &now) == 0 &&
                           (now.c_lflag & static_cast<tcflag_t>(ICANON | ECHO)) == 0;
      const bool afterSignal = step > 0 && steps[step - 1].signal != 0;
      const bool signalStep = steps[step].signal != 0;
      // A stopped program has given the terminal back: continuing it does
      // not wait for key mode.
      const bool continuing = steps[step].signal == SIGCONT;
      if (((steps[step].waitFor.empty() && !afterSignal && !signalStep) || keyMode || continuing ||
           Clock::now() - typingSince >= kKeyModeWait) &&
          (!signalStep || sendSignalWhenDue(pid, master.get(), steps[step].signal, jobControl, result))) {
        writeAll(master.get(), steps[step].keys);
        typing = false;
        ++step;
        continue;
      }
    }
    if (Clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    pollfd p{master.get(), POLLIN, 0};
    const int wait = typing ? 5 : millisecondsUntil(deadline);
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && !readSome(master.get(), result.output)) ended = true;
  }

  if (timedOut) killGroup(pid);
  const std::optional<int> code = reapChild(pid, timedOut ? Clock::now() : deadline);
  result.lineModeAtEnd = lineModeOn(master.get());
  if (!code || timedOut) {
    ADD_FAILURE() << describeCommand(program, args) << " on a terminal in " << cwd
                  << " ran for more than " << kFlopexTimeout.count() << " s and was killed"
                  << (step < steps.size() ? ", waiting for \"" + steps[step].waitFor + "\"" : "")
                  << "; output so far:\n"
                  << result.output;
    result.exitCode = -1;
    return result;
  }
  if (step < steps.size()) {
    ADD_FAILURE() << describeCommand(program, args) << " ended before \"" << steps[step].waitFor
                  << "\" appeared; output:\n"
                  << result.output;
  }
  result.exitCode = *code;
  return result;
}

bool hasLine(const std::string& output, const std::string& line) {
  std::istringstream lines(output);
  for (std::string l; std::getline(lines, l);) {
    if (l == line) return true;
  }
  return false;
}

}  // namespace flopex::testing
