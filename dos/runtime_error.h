#pragma once
// The program's fatal stop: "Runtime error N at LOCATION." with N as the
// exit code. It is thrown, not exited, so that every open handle and the
// terminal's settings are given back on the way out.

#include <string>
#include <utility>

namespace flopex {

inline constexpr int kRuntimeDiskWriteError = 101;
inline constexpr int kRuntimeFileNotOpen = 103;
inline constexpr int kRuntimeOutOfMemory = 203;

struct RuntimeError {
  int number;
  std::string location;  // the failing operation and the file it concerned

  RuntimeError(int n, std::string where) : number(n), location(std::move(where)) {}
};

}  // namespace flopex
