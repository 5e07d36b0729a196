// A file that appears under its final name only once it is whole: it is
// written under a temporary name in the same directory and renamed into
// place, so that no half-written file ever stands where a user looks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix_errors.h"
#include "platform/posix_services.h"

namespace flopex {

namespace {

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> PosixDosServices::fileIdentity(Handle file) {
  struct stat info{};
  if (fstat(file, &info) != 0) return std::nullopt;
  return identityOf(info);
}

std::optional<FileIdentity> PosixDosServices::pathIdentity(std::string_view path) {
  DosError error = DosError::None;
  const auto host = resolveHostPath(path, error);
  if (!host) return std::nullopt;
  struct stat info{};
  if (stat(host->c_str(), &info) == 0 || lstat(host->c_str(), &info) == 0) return identityOf(info);
  return std::nullopt;
}

Opened PosixDosServices::createTemporaryFile(std::string_view finalPath) {
  DosError error = DosError::None;
  const auto host = resolveHostPath(finalPath, error);
  if (!host) return {kNoHandle, error};
  const size_t slash = host->rfind('/');
  const std::string finalName = slash == std::string::npos ? *host : host->substr(slash + 1);
  // Built in one expression: g++ 12 wrongly warns of overlapping copies
  // (-Wrestrict) when a string is assigned a literal afterwards.
  const std::string directoryPath =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : host->substr(0, slash);
  if (finalName.empty() || finalName == "." || finalName == "..") {
    return {kNoHandle, DosError::AccessDenied};
  }
  const int directory = ::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return {kNoHandle, dosErrorFromErrno(errno)};
  // O_EXCL with O_NOFOLLOW: the name is made here and now, so no file or
  // link that stood under it beforehand is ever written through.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporaryName = "." + finalName + ".flopex-" + std::to_string(getpid()) +
                                      "-" + std::to_string(++temporaryCounter_);
    const int fd = openat(directory, temporaryName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temporaries_[fd] = TemporaryFile{directory, temporaryName, finalName};
      return {fd, DosError::None};
    }
    if (errno == EINTR || errno == EEXIST) continue;
    const DosError failed = dosErrorFromErrno(errno);
    ::close(directory);
    return {kNoHandle, failed};
  }
  ::close(directory);
  return {kNoHandle, DosError::AccessDenied};
}

bool PosixDosServices::commitTemporaryFile(Handle file) {
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) return false;
  const TemporaryFile temporary = found->second;
  temporaries_.erase(found);
  // A close that fails may have lost data written before it.
  bool done = ::close(file) == 0;
  done = done && renameat(temporary.directory, temporary.temporaryName.c_str(), temporary.directory,
                          temporary.finalName.c_str()) == 0;
  if (!done) unlinkat(temporary.directory, temporary.temporaryName.c_str(), 0);
  ::close(temporary.directory);
  return done;
}

void PosixDosServices::discardTemporaryFile(Handle file) {
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) return;
  const TemporaryFile temporary = found->second;
  temporaries_.erase(found);
  ::close(file);
  unlinkat(temporary.directory, temporary.temporaryName.c_str(), 0);
  ::close(temporary.directory);
}

bool PosixDosServices::copyModificationTime(Handle from, Handle to) {
  struct stat info{};
  if (fstat(from, &info) != 0) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  return futimens(to, times) == 0;
}

}  // namespace flopex
