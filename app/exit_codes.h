#pragma once
// The program's exit codes, besides the run-time error numbers of fatal
// file errors.

namespace flopex {

inline constexpr int kExitNormal = 0;
// The help screen, a file that is not an image, a target that cannot be made.
inline constexpr int kExitFatal = 1;
// Every step ran, but some image was not expanded or listed in full.
inline constexpr int kExitNotInFull = 2;

}  // namespace flopex
