/*
 * Folds the many Win32 error codes into a few DosError values through one stateless switch, so
 * callers pass GetLastError() straight after the failed call.
 */
#pragma once
// Windows errors in the DOS numbers the program tells apart.

#include <windows.h>

#include "platform/host_services.h"

namespace flopex {

inline DosError dosErrorFromWindows(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return DosError::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return DosError::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return DosError::TooManyOpenFiles;
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY: return DosError::InvalidDrive;
    case ERROR_WRITE_PROTECT: return DosError::WriteProtected;
    // A full disk and a failed write give the same result, so callers cannot tell them apart.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_WRITE_FAULT: return DosError::WriteFault;
    case ERROR_READ_FAULT:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND: return DosError::ReadFault;
    // Unlisted codes land here, even ERROR_SUCCESS (0), so the result is never DosError::None.
    default: return DosError::AccessDenied;
  }
}

}  // namespace flopex
