#pragma once
// What every host seam speaks in: DOS error numbers and the handles the
// host holds open for the program.

#include <cstdint>

namespace flopex {

// DOS error numbers; every host error maps to the nearest one.
enum class DosError : uint16_t {
  None = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidDrive = 15,
  ReadFault = 100,
  WriteFault = 101,  // also a full disk
  WriteProtected = 150,
};

// A file or directory the host holds open for the caller.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

struct Opened {
  Handle handle = kNoHandle;
  DosError error = DosError::None;
  bool ok() const { return handle != kNoHandle; }
};

}  // namespace flopex
