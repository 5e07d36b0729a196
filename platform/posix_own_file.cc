#include "platform/posix_own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_errors.h"

namespace flopex {

namespace {

constexpr int kExistingFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

void reach(OwnFileProbe* probe, OwnFileStep step) {
  if (probe != nullptr) probe->reached(step);
}

// Is the entry, looked at without following a link, a regular file?
// Nothing else is ever opened.
bool looksRegular(int directory, const std::string& name, bool& exists) {
  struct stat info{};
  exists = fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  return exists && S_ISREG(info.st_mode);
}

OwnFile failure(DosError error) { return OwnFile{-1, 0, error}; }

// The descriptor is the tree's own file: regular and with no other name.
bool ownRegularFile(int fd, unsigned& mode, bool& regular) {
  struct stat info{};
  if (fstat(fd, &info) != 0) return regular = false;
  regular = S_ISREG(info.st_mode);
  mode = static_cast<unsigned>(info.st_mode);
  return regular && info.st_nlink == 1;
}

}  // namespace

OwnFile createNewFile(int directory, const std::string& name) {
  const int fd = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kExistingFlags, 0666);
  if (fd < 0) return failure(errno == EEXIST ? DosError::AccessDenied : dosErrorFromErrno(errno));
  struct stat info{};
  const unsigned mode = fstat(fd, &info) == 0 ? static_cast<unsigned>(info.st_mode) : S_IFREG | 0644u;
  return OwnFile{fd, mode, DosError::None};
}

OwnFile openOwnFileForRewrite(int directory, const std::string& name, OwnFileProbe* probe) {
  bool exists = false;
  if (!looksRegular(directory, name, exists) && exists) return failure(DosError::AccessDenied);
  reach(probe, OwnFileStep::Looked);
  if (exists) {
    // Opened without truncation: nothing of the file changes before the
    // descriptor shows it is the tree's own.
    const int fd = openat(directory, name.c_str(), O_WRONLY | kExistingFlags);
    reach(probe, OwnFileStep::Opened);
    if (fd >= 0) {
      unsigned mode = 0;
      bool regular = false;
      if (ownRegularFile(fd, mode, regular)) {
        if (ftruncate(fd, 0) != 0) {
          const DosError error = dosErrorFromErrno(errno);
          ::close(fd);
          return failure(error);
        }
        return OwnFile{fd, mode, DosError::None};
      }
      ::close(fd);
      if (!regular) return failure(DosError::AccessDenied);
    } else if (errno != EACCES && errno != EPERM && errno != ENOENT) {
      // A link, FIFO without reader or the like took the name meanwhile.
      return failure(errno == ELOOP || errno == ENXIO ? DosError::AccessDenied : dosErrorFromErrno(errno));
    }
    // Shared with other names or not writable: the name is replaced by a
    // new file; the old inode keeps its bytes, mode and attributes.
    if (unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
      return failure(errno == EISDIR ? DosError::AccessDenied : dosErrorFromErrno(errno));
    }
    reach(probe, OwnFileStep::Unlinked);
  }
  return createNewFile(directory, name);
}

OwnFile openOwnFileForAppend(int directory, const std::string& name, OwnFileProbe* probe) {
  bool exists = false;
  if (!looksRegular(directory, name, exists)) return failure(DosError::AccessDenied);
  reach(probe, OwnFileStep::Looked);
  const int fd = openat(directory, name.c_str(), O_WRONLY | O_APPEND | kExistingFlags);
  reach(probe, OwnFileStep::Opened);
  if (fd < 0) return failure(errno == ELOOP || errno == ENXIO ? DosError::AccessDenied : dosErrorFromErrno(errno));
  unsigned mode = 0;
  bool regular = false;
  if (!ownRegularFile(fd, mode, regular)) {
    ::close(fd);
    return failure(DosError::AccessDenied);
  }
  return OwnFile{fd, mode, DosError::None};
}

int openOwnFileForAttributes(int directory, const std::string& name, unsigned& mode) {
  bool exists = false;
  if (!looksRegular(directory, name, exists)) return -1;
  const int fd = openat(directory, name.c_str(), O_RDONLY | kExistingFlags);
  if (fd < 0) return -1;
  bool regular = false;
  if (!ownRegularFile(fd, mode, regular)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace flopex
