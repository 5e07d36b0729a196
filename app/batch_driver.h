#pragma once
// The image work the command line asks for: one image, or every image that
// a pattern matches. Each image is recognised, reported, then listed or
// expanded into its target.

#include <string>

#include "app/command_line.h"
#include "core/run_state.h"

namespace flopex {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;
// Every step ran, but some image was not expanded or listed in full.
inline constexpr int kExitNotInFull = 2;

// The exit code: 1 when the file is not an image or its target cannot be
// made, 0 otherwise; an image not expanded in full is counted in the run
// state, which turns the program's 0 into 2.
int expandSingleImage(RunState& run, const CommandLine& commandLine, std::string name);

// The directory part of a pattern or image name, with its last separator
// ("C:\\IMG\\" of "C:\\IMG\\*.IMG"); "" when there is none.
std::string imageDirectoryPart(const std::string& pattern);
// The file-name part of an image name: no directory, no extension.
std::string imageBaseName(const std::string& name);
int expandImagePattern(RunState& run, const CommandLine& commandLine, const std::string& pattern);

}  // namespace flopex
