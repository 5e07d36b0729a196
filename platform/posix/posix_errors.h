#pragma once
// Host errors in the DOS numbers the program tells apart.

#include <cerrno>

#include "platform/host_services.h"

namespace flopex {

inline DosError dosErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR: return DosError::PathNotFound;
    case EMFILE:
    case ENFILE: return DosError::TooManyOpenFiles;
    case EROFS: return DosError::WriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DosError::WriteFault;
    case EIO: return DosError::ReadFault;
    default: return DosError::AccessDenied;
  }
}

}  // namespace flopex
