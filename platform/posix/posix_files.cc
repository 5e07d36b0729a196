// Files read by path, and the paths themselves.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "dos/dos_names.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_host.h"

namespace flopex {

namespace {

// The entry of a directory that matches a name ignoring case: the first
// in byte order, or "" when none does.
std::string findIgnoringCase(const std::string& directory, const std::string& name,
                             HostNameBytes bytes) {
  const std::string folded = foldHostNameCase(name, bytes);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view candidate(entry->d_name);
    if (candidate.size() == name.size() && foldHostNameCase(candidate, bytes) == folded && (best.empty() || candidate < best)) {
      best = std::string(candidate);
    }
  }
  closedir(dir);
  return best;
}

// Nothing when the working directory cannot be found (it was removed, or
// getcwd answers with Linux's "(unreachable)" form): a relative path then
// names nothing, and never a place under "/".
std::optional<std::string> getWorkingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  if (getcwd(buffer.data(), buffer.size()) == nullptr || buffer[0] != '/') return std::nullopt;
  return std::string(buffer.data());
}

}  // namespace

std::string PosixHost::matchIgnoringCase(const std::string& directory,
                                                const std::string& name) {
  // A match found before is taken again while it is still there; a name
  // that matched nothing is looked for afresh every time.
  std::string key = directory;
  key += '\0';
  key += foldCase(name);
  const auto known = caseMatches_.find(key);
  if (known != caseMatches_.end()) {
    struct stat info{};
    if (lstat((directory + "/" + known->second).c_str(), &info) == 0) return known->second;
    caseMatches_.erase(known);
  }
  std::string match = findIgnoringCase(directory, name, nameBytes_);
  if (!match.empty()) caseMatches_[key] = match;
  return match;
}

std::optional<std::string> PosixHost::resolveHostPath(std::string_view path,
                                                             DosError& error) {
  if (!stripHostDrive(path)) {
    error = DosError::InvalidDrive;
    return std::nullopt;
  }
  const bool absolute = !path.empty() && isPathSeparator(path.front());
  std::string host = absolute ? "/" : "";
  std::vector<std::string> parts = splitPathComponents(path);
  size_t resolved = 0;
  if (absolute) {
    // A directory whose full form this layer gave out maps back to exactly
    // the host directory it came from, even where a sibling differs from it
    // only in case.
    for (const auto& [components, hostPath] : knownDirectories_) {
      if (components.size() <= parts.size() && components.size() > resolved &&
          std::equal(components.begin(), components.end(), parts.begin(),
                     [this](const std::string& a, const std::string& b) { return a == foldCase(b); })) {
        resolved = components.size();
        host = hostPath + "/";
      }
    }
  }
  bool missing = false;  // below a missing component nothing can match
  for (const std::string& part : std::span(parts).subspan(resolved)) {
    std::string chosen = part;
    if (!missing && part != "." && part != "..") {
      const std::string candidate = host + part;
      struct stat info{};
      if (lstat(candidate.c_str(), &info) != 0) {
        const std::string match = matchIgnoringCase(host.empty() ? "." : host, part);
        if (match.empty()) {
          missing = true;
        } else {
          chosen = match;
        }
      }
    }
    host += chosen;
    host += '/';
  }
  if (host.size() > 1 && host.back() == '/') host.pop_back();
  if (host.empty()) return std::string(".");
  return host;
}

Opened PosixHost::openRead(std::string_view path) {
  DosError error = DosError::None;
  const auto host = resolveHostPath(path, error);
  if (!host) return {kNoHandle, error};
  // Non-blocking, so that a FIFO or a terminal never holds the run; only
  // regular files and block devices are images.
  const int fd = ::open(host->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {kNoHandle, dosErrorFromErrno(errno)};
  struct stat info{};
  if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    ::close(fd);
    return {kNoHandle, DosError::AccessDenied};
  }
  return {fd, DosError::None};
}

int32_t PosixHost::readUpTo(Handle file, std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::read(file, buffer.data() + done, buffer.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(done);
}

bool PosixHost::read(Handle file, std::span<uint8_t> buffer) {
  const int32_t got = readUpTo(file, buffer);
  return got >= 0 && static_cast<size_t>(got) == buffer.size();
}

bool PosixHost::seek(Handle file, int32_t position) {
  return position >= 0 && lseek(file, position, SEEK_SET) == position;
}

bool PosixHost::readAt(Handle file, int32_t position, std::span<uint8_t> buffer) {
  // One call where the position is known.
  if (position < 0) return false;
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = pread(file, buffer.data() + done, buffer.size() - done, position + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

int32_t PosixHost::fileSize(Handle file) {
  const off_t here = lseek(file, 0, SEEK_CUR);
  const off_t end = lseek(file, 0, SEEK_END);
  if (here < 0 || end < 0 || lseek(file, here, SEEK_SET) < 0) return -1;
  // Positions are 32-bit: a longer file reads as the largest position.
  return static_cast<int32_t>(std::min<off_t>(end, INT32_MAX));
}

bool PosixHost::close(Handle file) {
  createdFiles_.erase(file);
  return ::close(file) == 0;
}

std::optional<std::string> PosixHost::fullPath(std::string_view path) {
  if (!stripHostDrive(path)) return std::nullopt;
  std::vector<std::string> parts;
  if (path.empty() || !isPathSeparator(path.front())) {
    const std::optional<std::string> workingDirectory = getWorkingDirectory();
    if (!workingDirectory) return std::nullopt;
    parts = splitPathComponents(*workingDirectory);
    rememberDirectory(parts, *workingDirectory);
  }
  // Each component that names an entry is spelt as the host spells it; the
  // rest stay as typed, so that a directory made from the full form gets
  // the user's spelling.
  const std::string full = fullDosPath(std::move(parts), path);
  DosError error = DosError::None;
  const auto host = resolveHostPath(full, error);
  if (!host) return full;
  std::string spelt = "C:";
  for (const char c : *host) spelt += c == '/' ? '\\' : c;
  return spelt;
}

void PosixHost::rememberDirectory(const std::vector<std::string>& hostComponents,
                                         const std::string& hostPath) {
  std::vector<std::string> components;
  for (const std::string& part : hostComponents) components.push_back(foldCase(part));
  for (const auto& known : knownDirectories_) {
    if (known.first == components) return;
  }
  knownDirectories_.emplace_back(std::move(components), hostPath == "/" ? "" : hostPath);
}

std::string PosixHost::currentDirectory() { return fullPath(".").value_or(""); }

bool PosixHost::directoryExists(std::string_view path) {
  DosError error = DosError::None;
  const auto host = resolveHostPath(path, error);
  struct stat info{};
  return host && stat(host->c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         access(host->c_str(), X_OK) == 0;
}

bool PosixHost::makeDirectoryPath(std::string_view path) {
  DosError error = DosError::None;
  const auto host = resolveHostPath(path, error);
  if (!host) return false;
  if (mkdir(host->c_str(), 0777) == 0) return true;
  // Another run made it meanwhile: the directory is there, as wanted.
  struct stat info{};
  return errno == EEXIST && stat(host->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> PosixHost::findFiles(std::string_view pattern) {
  const auto [directoryPart, rest] = splitSearchPattern(pattern);
  DosError error = DosError::None;
  const auto host = resolveHostPath(directoryPart.empty() ? "." : directoryPart, error);
  std::vector<std::string> found;
  if (!host || rest.empty()) return found;
  DIR* dir = opendir(host->c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name(entry->d_name);
    if (name == "." || name == ".." || !patternMatches(rest, name)) continue;
    struct stat info{};
    std::string full = *host;
    full += '/';
    full += name;
    if (stat(full.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) found.push_back(name);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

std::string PosixHost::hostPathText(std::string_view path) {
  DosError error = DosError::None;
  return resolveHostPath(path, error).value_or(std::string(path));
}

bool PosixHost::hostPathExists(std::string_view hostText) {
  struct stat info{};
  return lstat(std::string(hostText).c_str(), &info) == 0;
}

}  // namespace flopex
