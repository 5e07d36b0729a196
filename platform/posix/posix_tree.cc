// The tree being written: directories held open, entries created relative
// to them, symbolic links never followed for a name from a diskette.

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "dos/dos_attributes.h"
#include "dos/dos_names.h"
#include "dos/dos_time.h"
#include "dos/long_name_text.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_own_file.h"
#include "platform/posix/posix_host.h"

namespace flopex {

namespace {

using dos_attributes::kArchive;
using dos_attributes::kHidden;
using dos_attributes::kReadOnly;
using dos_attributes::kSubdirectory;
using dos_attributes::kSystem;
constexpr const char* kAttributeText = "user.DOSATTRIB";
constexpr long kFatSuperMagic = 0x4d44;
// The largest free space a drive reports, and how far above it an estimate
// must stay to answer it without asking the host.
constexpr unsigned long long kFreeSpaceLimit = 2147483647ULL;
constexpr unsigned long long kFreeSpaceMargin = 256ULL << 20;
constexpr unsigned long long kFreeSpaceBlock = 4096;

bool setTimes(int fd, uint16_t time, uint16_t date) {
  const timespec when{dosToHostTime(time, date), 0};
  const timespec both[2] = {when, when};
  return futimens(fd, both) == 0;
}

}  // namespace

PosixHost::HeldDirectory& PosixHost::held(Handle directory) {
  const auto found = directories_.find(directory);
  if (found == directories_.end()) throw std::logic_error("directory not held");
  return found->second;
}

void PosixHost::remember(HeldDirectory& entries, const std::string& hostName) {
  if (!entries.names.insert(hostName).second) return;
  foldIn(entries, hostName);
}

void PosixHost::foldIn(HeldDirectory& entries, const std::string& hostName) {
  auto [slot, added] = entries.byFoldedName.try_emplace(foldCase(hostName, entries.foldedIn), hostName);
  if (!added && hostName < slot->second) slot->second = hostName;
}

void PosixHost::refold(HeldDirectory& entries, CodePage page) {
  entries.foldedIn = page;
  entries.byFoldedName.clear();
  for (const std::string& hostName : entries.names) foldIn(entries, hostName);
}

void PosixHost::listDirectory(Handle directory, HeldDirectory& entries) {
  entries.listed = true;
  const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name(entry->d_name);
    if (name != "." && name != "..") remember(entries, name);
  }
  closedir(dir);
}

std::string PosixHost::resolveEntry(Handle directory, const TargetName& name) {
  const std::string host = safeEntryHostName(name, charset_);
  if (host.empty()) return {};
  // Where the host keeps DOS bytes, the names on it are read in the page
  // of the diskette's names, which every DOS name of a run shares.
  if (!name.isHostText()) dosNamesPage_ = name.page();
  const CodePage foldPage = hostNamesPage(charset_, dosNamesPage_);
  HeldDirectory& entries = held(directory);
  if (!entries.listed) listDirectory(directory, entries);
  if (entries.foldedIn != foldPage) refold(entries, foldPage);
  if (entries.names.count(host) != 0) return host;
  const auto folded = entries.byFoldedName.find(foldCase(host, foldPage));
  return folded != entries.byFoldedName.end() ? folded->second : host;
}

bool PosixHost::onFat(Handle directory) {
  HeldDirectory& entries = held(directory);
  if (!entries.onFatFileSystem) {
    struct statfs info{};
    entries.onFatFileSystem = fstatfs(directory, &info) == 0 && info.f_type == kFatSuperMagic;
  }
  return *entries.onFatFileSystem;
}

Opened PosixHost::openDirectory(std::string_view path) {
  DosError error = DosError::None;
  const auto host = resolveHostPath(path, error);
  if (!host) return {kNoHandle, error};
  // The target itself is the user's path; links in it are the user's own.
  const int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {kNoHandle, errno == ENOENT ? DosError::PathNotFound : dosErrorFromErrno(errno)};
  directories_[fd] = HeldDirectory{};
  return {fd, DosError::None};
}

Opened PosixHost::enterDirectory(Handle parent, const TargetName& name) {
  const std::string host = resolveEntry(parent, name);
  if (host.empty()) return {kNoHandle, DosError::PathNotFound};
  const int fd = openat(parent, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {kNoHandle, DosError::PathNotFound};
  directories_[fd] = HeldDirectory{};
  return {fd, DosError::None};
}

Opened PosixHost::makeDirectory(Handle parent, const TargetName& name) {
  const std::string host = resolveEntry(parent, name);
  if (host.empty()) return {kNoHandle, DosError::AccessDenied};
  if (mkdirat(parent, host.c_str(), 0777) != 0) {
    // Another process made it since it was looked for: it counts as made.
    if (errno != EEXIST) return {kNoHandle, dosErrorFromErrno(errno)};
    remember(held(parent), host);
    const int fd = openat(parent, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {kNoHandle, DosError::AccessDenied};
    directories_[fd] = HeldDirectory{};
    return {fd, DosError::None};
  }
  remember(held(parent), host);
  const int fd = openat(parent, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {kNoHandle, DosError::PathNotFound};
  HeldDirectory fresh;
  fresh.listed = true;  // just made: it holds nothing
  fresh.onFatFileSystem = held(parent).onFatFileSystem;
  fresh.freeSpace = held(parent).freeSpace;  // the same file system
  consumeSpace(parent, kFreeSpaceBlock);
  directories_[fd] = std::move(fresh);
  return {fd, DosError::None};
}

bool PosixHost::closeDirectory(Handle directory) {
  directories_.erase(directory);
  return ::close(directory) == 0;
}

bool PosixHost::setDirectoryTime(Handle directory, uint16_t time, uint16_t date) {
  return setTimes(directory, time, date);
}

void PosixHost::setDirectoryAttributes(Handle directory, uint8_t attributes) {
  const uint8_t kept = attributes & (kHidden | kSystem);
  if (kept == 0) return;
  if (onFat(directory)) {
    // The kernel's FAT driver keeps the directory bit itself.
    uint32_t value = kept;
    ioctl(directory, FAT_IOCTL_SET_ATTRIBUTES, &value);
    return;
  }
  // Kept as for files: the attribute byte as text, the directory bit in it.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", kept | kSubdirectory);
  fsetxattr(directory, kAttributeText, text, 4, 0);
}

bool PosixHost::entryExists(Handle directory, const TargetName& name) {
  const std::string host = resolveEntry(directory, name);
  if (host.empty()) return false;
  // What the directory held when it was read, and what was made in it since.
  if (held(directory).names.count(host) == 0) return false;
  struct stat info{};
  return fstatat(directory, host.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Opened PosixHost::createFile(Handle directory, const TargetName& name) {
  const std::string host = resolveEntry(directory, name);
  if (host.empty()) return {kNoHandle, DosError::AccessDenied};
  HeldDirectory& entries = held(directory);
  // A name the directory does not hold is made new, and only new: if
  // something took the name meanwhile, nothing is written through it.
  const bool known = entries.names.count(host) != 0;
  const OwnFile file = known ? replaceFile(directory, host) : createNewFile(directory, host);
  if (file.fd < 0) return {kNoHandle, file.error};
  remember(entries, host);
  consumeSpace(directory, kFreeSpaceBlock);
  if (!entries.newFileMode) {
    struct stat info{};
    entries.newFileMode = fstat(file.fd, &info) == 0 ? static_cast<unsigned>(info.st_mode) : S_IFREG | 0644u;
  }
  createdFiles_[file.fd] = CreatedFile{directory, *entries.newFileMode};
  return {file.fd, DosError::None};
}

Opened PosixHost::openAppend(Handle directory, const TargetName& name) {
  const std::string host = resolveEntry(directory, name);
  if (host.empty()) return {kNoHandle, DosError::AccessDenied};
  const OwnFile file = replaceFileForAppend(directory, host);
  if (file.fd >= 0) remember(held(directory), host);
  return {file.fd < 0 ? kNoHandle : file.fd, file.error};
}

bool PosixHost::write(Handle file, std::span<const uint8_t> data) {
  const auto created = createdFiles_.find(file);
  if (created != createdFiles_.end()) consumeSpace(created->second.directory, data.size());
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::write(file, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool PosixHost::setFileTime(Handle file, uint16_t time, uint16_t date) {
  return setTimes(file, time, date);
}

bool PosixHost::applyAttributes(int fd, unsigned currentMode, bool onFatTarget, uint8_t attributes) {
  if (onFatTarget) {
    // The kernel's FAT driver keeps every attribute bit itself; a file
    // that was to stay writable is so when the call fails.
    uint32_t value = attributes & (kReadOnly | kHidden | kSystem | kArchive);
    return ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &value) == 0 || (attributes & kReadOnly) == 0;
  }
  // A read-only file takes its own mode less the write bits, looked at
  // now; a writable one needs only its owner's write bit, which files
  // made in its directory have or lack alike.
  struct stat own{};
  const unsigned mode =
      (attributes & kReadOnly) && fstat(fd, &own) == 0 ? static_cast<unsigned>(own.st_mode) : currentMode;
  const unsigned permissions = mode & 07777;
  const unsigned wanted =
      (attributes & kReadOnly) ? (permissions & ~0222u) : (permissions | S_IWUSR);
  const bool readOnlyGiven = wanted == permissions || fchmod(fd, wanted) == 0;
  // Hidden and system are kept where the file system takes extended
  // attributes; where it does not, that is no failure.
  if (attributes & (kHidden | kSystem)) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", attributes);
    fsetxattr(fd, kAttributeText, text, 4, 0);
  }
  return readOnlyGiven;
}

bool PosixHost::setFileAttributes(Handle file, uint8_t attributes) {
  const auto created = createdFiles_.find(file);
  if (created == createdFiles_.end()) return false;
  // A file just created carries no attribute text yet.
  return applyAttributes(file, created->second.mode, onFat(created->second.directory), attributes);
}

int32_t PosixHost::freeSpace(Handle directory) {
  HeldDirectory& entries = held(directory);
  // Far more room than the answer can show is still far more after what a
  // few diskettes take: the host need not be asked again for every file.
  // Nearer the limit it is asked each time, so a filling disk is seen.
  if (entries.freeSpace && entries.freeSpace->bytes >= kFreeSpaceLimit + kFreeSpaceMargin) {
    return static_cast<int32_t>(kFreeSpaceLimit);
  }
  struct statvfs info{};
  // A file system that cannot tell its free space (or tells a size of no
  // blocks at all) is taken to have room; a write that then fails says so.
  if (fstatvfs(directory, &info) != 0 || info.f_blocks == 0) return static_cast<int32_t>(kFreeSpaceLimit);
  const unsigned long long bytes =
      static_cast<unsigned long long>(info.f_bavail) * static_cast<unsigned long long>(info.f_frsize);
  if (!entries.freeSpace) entries.freeSpace = std::make_shared<FreeSpaceEstimate>();
  entries.freeSpace->bytes = bytes;
  return bytes > kFreeSpaceLimit ? static_cast<int32_t>(kFreeSpaceLimit) : static_cast<int32_t>(bytes);
}

void PosixHost::consumeSpace(Handle directory, unsigned long long bytes) {
  const auto found = directories_.find(directory);
  if (found == directories_.end() || !found->second.freeSpace) return;
  // Whole blocks, as the file system takes them.
  const unsigned long long taken = (bytes + kFreeSpaceBlock - 1) / kFreeSpaceBlock * kFreeSpaceBlock;
  unsigned long long& left = found->second.freeSpace->bytes;
  left = left > taken ? left - taken : 0;
}

bool PosixHost::writeDriveLabel(Handle, std::string_view, CodePage) {
  // A POSIX host has no safe way to change a drive's label.
  return false;
}

}  // namespace flopex
