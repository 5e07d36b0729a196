#pragma once
// Runs the built flopex program as a user would: in a directory of the
// test's choosing, with a known environment, and either with its output
// redirected (a pipe, no terminal at all) or on a pseudo-terminal that the
// test types keys into. Every run is bounded: a program that hangs is killed
// after 20 seconds and the test fails.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace flopex::testing {

struct RunResult {
  // The exit status; 128 + the signal number when the program was killed by
  // a signal; -1 when it had to be killed for running too long or could not
  // be started.
  int exitCode = -1;
  // Exactly the bytes the program wrote to standard output.
  std::string output;
  // On a terminal: were echo and line mode on once the program had ended,
  // and while it was stopped (by a step that continues it)?
  bool lineModeAtEnd = false;
  bool lineModeWhileStopped = false;
};

// Path of the flopex executable under test, and whether it has been built.
// FLOPEX_BINARY in the environment names another one, such as flopex.exe;
// FLOPEX_RUNNER names a program that runs it (wine64), which is given the
// test's WINE* variables, HOME and USER.
std::filesystem::path flopexBinary();
bool flopexBinaryExists();
// The program named by FLOPEX_RUNNER; empty where there is none.
std::string flopexRunner();

// Is the program under test the Windows one? Its console lines end in
// CR LF: runFlopex checks that every line end is CR LF and hands the
// output back with LF line ends, so that expectations stay the same.
bool testingWindowsProgram();

// Directory of the sample images made by other people's tools; the
// environment variable FLOPEX_SAMPLES overrides the built-in location.
std::filesystem::path samplesDir();

// Runs flopex with args in cwd. The environment holds exactly env, plus PATH
// and TZ taken from the test's own environment when env does not name them
// (TZ so that the program reads dates in the same zone the test wrote them
// in). Standard output is a pipe, standard error is discarded, standard input
// is /dev/null, and the program runs in a session of its own without a
// controlling terminal, so that /dev/tty cannot be opened.
RunResult runFlopex(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const std::vector<std::string>& env = {"LANG=C"});

// One exchange with a program on a terminal: wait until waitFor appears in
// the output (searched from just after where the previous step's text was
// found, so two steps may wait for the same prompt twice; an empty waitFor
// does not wait), then type keys in one write, so that an escape sequence
// arrives as one burst.
// A step with a signal sends it to the program instead of typing (once the
// program reads keys); a SIGCONT step first waits until the program has
// stopped. The step after a signal step types only once the program reads
// keys again.
struct PtyStep {
  std::string waitFor;
  std::string keys;
  int signal = 0;
};

// Runs flopex on a pseudo-terminal of 80 columns and 24 lines: standard
// output and the controlling terminal (/dev/tty) are the terminal, standard
// input is /dev/null (keys must come from the terminal), standard error is
// discarded. Output post-processing is off, so "\n" is read back as "\n".
// After a step's text has appeared, the keys are typed only once the program
// has switched echo and line mode off (or after two seconds if it never
// does, so a program that reads keys with echo on shows the echo). After the
// last step the output is collected until the program ends. The whole run is
// bounded by 20 seconds; a step whose text never appears fails the test.
// With jobControl the program runs as a job of a shell with job control
// (a foreground process group of its own), so that Ctrl+Z stops it; a
// SIGCONT step then waits for that stop, and any other signal step signals
// that process group.
RunResult runFlopexOnPty(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::vector<std::string>& env, const std::vector<PtyStep>& steps,
                         bool jobControl = false);

// The same two runs for any program (the harness tests itself with a shell);
// runProgram's bound can be shortened to test the bound itself.
RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::vector<std::string>& env,
                     std::chrono::seconds timeout = std::chrono::seconds(20));
RunResult runProgramOnPty(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::vector<std::string>& env, const std::vector<PtyStep>& steps,
                          bool jobControl = false);

// Runs a host tool (mkfs.fat, mcopy, dsktrans, ...) found on PATH or in
// /usr/sbin and /sbin, with the test's environment plus extraEnv, standard
// input /dev/null, and standard output and error together in output. Bounded
// by 60 seconds. For the harness's own image builders.
RunResult runHostTool(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnv = {});

// Full path of a host tool as runHostTool finds it; empty when there is none.
std::filesystem::path findHostTool(const std::string& name);

// Is the line, whole, one of the lines of the output?
bool hasLine(const std::string& output, const std::string& line);

}  // namespace flopex::testing
