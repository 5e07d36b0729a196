// A file that appears under its final name only once it is whole: it is
// written under a temporary name in the same directory and renamed into
// place, so that no half-written file ever stands where a user looks. The
// directory is held open from the first look at the name to the rename,
// and the rename never replaces what the user did not agree to lose.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/posix_temporary_removal.h"

namespace flopex {

namespace {

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

OutputEntry entryIn(int directory, const char* name) {
  struct stat own{};
  if (fstatat(directory, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return {};
  OutputEntry entry;
  entry.kind = S_ISREG(own.st_mode)   ? OutputEntry::Kind::PlainFile
               : S_ISDIR(own.st_mode) ? OutputEntry::Kind::Directory
                                      : OutputEntry::Kind::Other;
  struct stat followed{};
  entry.identity = identityOf(fstatat(directory, name, &followed, 0) == 0 ? followed : own);
  return entry;
}

bool isPlainFileOf(int directory, const char* name, const FileIdentity& identity) {
  const OutputEntry entry = entryIn(directory, name);
  return entry.kind == OutputEntry::Kind::PlainFile && entry.identity == identity;
}

// Filesystems that do not know a flag of renameat2 say so with these.
bool flagUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Moves `from` onto `to` only where nothing stands under `to`. A filesystem
// without RENAME_NOREPLACE gets a hard link and the removal of the old
// name, which fails as well where something stands; one without hard links
// is refused rather than risked.
CommitResult renameWhereNothingStands(int directory, const char* from, const char* to) {
  if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return CommitResult::Committed;
  if (errno == EEXIST) return CommitResult::NameTaken;
  if (!flagUnsupported(errno)) return CommitResult::Failed;
  if (linkat(directory, from, directory, to, 0) != 0) {
    return errno == EEXIST ? CommitResult::NameTaken : CommitResult::Failed;
  }
  unlinkat(directory, from, 0);
  return CommitResult::Committed;
}

// Moves `from` onto `to` where the plain file `replacing` stands there.
// The two are exchanged, so that what was under `to` can be looked at
// after it is out of the way: if it is another file, the exchange is undone
// and nothing is lost. A filesystem without the exchange gets the look
// and then the rename.
CommitResult renameOver(int directory, const char* from, const char* to,
                        const FileIdentity& replacing, bool& stranded) {
  if (renameat2(directory, from, directory, to, RENAME_EXCHANGE) == 0) {
    if (isPlainFileOf(directory, from, replacing)) {
      unlinkat(directory, from, 0);
      return CommitResult::Committed;
    }
    if (renameat2(directory, from, directory, to, RENAME_EXCHANGE) == 0) {
      return CommitResult::NameTaken;
    }
    // The other file could not be put back: it now stands under the
    // temporary name, which must then never be removed.
    stranded = true;
    return CommitResult::Failed;
  }
  if (errno == ENOENT) return renameWhereNothingStands(directory, from, to);
  if (!flagUnsupported(errno)) return CommitResult::Failed;
  const OutputEntry entry = entryIn(directory, to);
  if (entry.kind == OutputEntry::Kind::None) return renameWhereNothingStands(directory, from, to);
  if (!isPlainFileOf(directory, to, replacing)) return CommitResult::NameTaken;
  return renameat(directory, from, directory, to) == 0 ? CommitResult::Committed
                                                       : CommitResult::Failed;
}

}  // namespace

std::optional<FileIdentity> PosixHost::fileIdentity(Handle file) {
  struct stat info{};
  if (fstat(file, &info) != 0) return std::nullopt;
  return identityOf(info);
}

Opened PosixHost::holdOutputDirectory(std::string_view finalPath) {
  DosError error = DosError::None;
  const auto host = resolveHostPath(finalPath, error);
  if (!host) return {kNoHandle, error};
  const size_t slash = host->rfind('/');
  std::string finalName = slash == std::string::npos ? *host : host->substr(slash + 1);
  // Built in one expression: g++ 12 wrongly warns of overlapping copies
  // (-Wrestrict) when a string is assigned a literal afterwards.
  const std::string directoryPath =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : host->substr(0, slash);
  if (finalName.empty() || finalName == "." || finalName == "..") {
    return {kNoHandle, DosError::AccessDenied};
  }
  const int directory = ::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return {kNoHandle, dosErrorFromErrno(errno)};
  outputDirectories_[directory] = std::move(finalName);
  return {directory, DosError::None};
}

OutputEntry PosixHost::outputEntry(Handle directory) {
  const auto found = outputDirectories_.find(directory);
  if (found == outputDirectories_.end()) return {};
  return entryIn(directory, found->second.c_str());
}

Opened PosixHost::createTemporaryFile(Handle directory) {
  if (outputDirectories_.find(directory) == outputDirectories_.end()) {
    return {kNoHandle, DosError::AccessDenied};
  }
  // O_EXCL with O_NOFOLLOW: the name is made here and now, so no file or
  // link that stood under it beforehand is ever written through. The name
  // is short whatever the final one's length.
  const EndingSignalsHeld heldBack;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporaryName =
        ".flopex-" + std::to_string(getpid()) + "-" + std::to_string(++temporaryCounter_);
    const int fd = openat(directory, temporaryName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temporaries_[fd] = TemporaryFile{directory, temporaryName};
      armTemporaryRemoval(directory, temporaryName.c_str());
      return {fd, DosError::None};
    }
    if (errno == EINTR || errno == EEXIST) continue;
    return {kNoHandle, dosErrorFromErrno(errno)};
  }
  return {kNoHandle, DosError::AccessDenied};
}

CommitResult PosixHost::commitTemporaryFile(Handle file,
                                                   const std::optional<FileIdentity>& replacing) {
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) return CommitResult::Failed;
  const TemporaryFile& temporary = found->second;
  const auto name = outputDirectories_.find(temporary.directory);
  // What a close would report of data not yet written (NFS), asked of a
  // second descriptor so that the file stays open if the name is taken.
  const int flushed = dup(file);
  bool done = name != outputDirectories_.end() && flushed >= 0 && ::close(flushed) == 0;
  CommitResult result = CommitResult::Failed;
  bool stranded = false;
  // While the names are exchanged, the temporary name may stand for the
  // file that was there: no signal removes it then.
  const EndingSignalsHeld heldBack;
  if (done) {
    const char* from = temporary.temporaryName.c_str();
    const char* to = name->second.c_str();
    result = replacing ? renameOver(temporary.directory, from, to, *replacing, stranded)
                       : renameWhereNothingStands(temporary.directory, from, to);
  }
  if (result == CommitResult::NameTaken) return result;
  if (result == CommitResult::Committed || stranded) {
    disarmTemporaryRemoval();
    temporaries_.erase(found);
    const bool closed = ::close(file) == 0;
    return closed && !stranded ? CommitResult::Committed : CommitResult::Failed;
  }
  discardTemporaryFile(file);
  return CommitResult::Failed;
}

void PosixHost::discardTemporaryFile(Handle file) {
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) return;
  const TemporaryFile temporary = found->second;
  temporaries_.erase(found);
  ::close(file);
  unlinkat(temporary.directory, temporary.temporaryName.c_str(), 0);
  disarmTemporaryRemoval();
}

void PosixHost::releaseOutputDirectory(Handle directory) {
  if (outputDirectories_.erase(directory) != 0) ::close(directory);
}

bool PosixHost::copyModificationTime(Handle from, Handle to) {
  struct stat info{};
  if (fstat(from, &info) != 0) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  return futimens(to, times) == 0;
}

}  // namespace flopex
