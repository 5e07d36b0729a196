#pragma once
// The program's entry: message language, pauses, banner, options, and the
// choice between help, one image and a pattern.

#include <string>
#include <vector>

#include "app/command_line.h"
#include "core/run_state.h"

namespace flopex {

// Runs the program over its arguments (without the program name) and gives
// the exit code. Fatal errors are thrown as RuntimeError.
int runProgram(HostServices host, const std::vector<std::string>& arguments);

// The code page of the diskettes' names (/Knnn, else that of the message
// language) into the run state; false, after its message, for a page the
// program does not know.
bool readDiskPage(const CommandLine& commandLine, Console& console, RunOptions& options);

// The options after the help test, into the run state.
void readOptions(const CommandLine& commandLine, const FormatRegistry& formats,
                 RunOptions& options);

// Does the pattern match no file, or exactly one?
bool patternMatchesAtMostOne(HostPaths& paths, const std::string& pattern);

}  // namespace flopex
