// A file that appears under its final name only once it is whole: written
// under a temporary name in the same directory (made anew, never through a
// reparse point) and moved onto the final name when complete.

#include <string>

#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_host.h"

namespace flopex {

namespace {

// Volume serial number and file index: what tells two files apart.
std::optional<FileIdentity> identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

HANDLE openForIdentity(const std::wstring& path, DWORD flags) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

}  // namespace

std::optional<FileIdentity> WindowsHost::fileIdentity(Handle file) {
  return identityOf(native(file));
}

std::optional<FileIdentity> WindowsHost::pathIdentity(std::string_view path) {
  const std::optional<std::wstring> full = hostPath(path);
  if (!full) return std::nullopt;
  // The file a link leads to; the link itself where it leads nowhere.
  HANDLE handle = openForIdentity(*full, 0);
  if (handle == INVALID_HANDLE_VALUE) handle = openForIdentity(*full, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = identityOf(handle);
  CloseHandle(handle);
  return identity;
}

Opened WindowsHost::createTemporaryFile(std::string_view finalPath) {
  const std::optional<std::wstring> full = hostPath(finalPath);
  if (!full) return {kNoHandle, DosError::PathNotFound};
  const size_t slash = full->rfind(L'\\');
  if (slash == std::wstring::npos) return {kNoHandle, DosError::PathNotFound};
  const std::wstring name = full->substr(slash + 1);
  if (name.empty() || name == L"." || name == L"..") return {kNoHandle, DosError::AccessDenied};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = full->substr(0, slash + 1) + L"." + name + L".flopex-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(++temporaryCounter_);
    // CREATE_NEW: the name is made here and now, so nothing that stood
    // under it is written through.
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const Handle held = hold(file, temporary, false);
      temporaries_[held] = TemporaryFile{temporary, *full};
      return {held, DosError::None};
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return {kNoHandle, dosErrorFromWindows(error)};
    }
  }
  return {kNoHandle, DosError::AccessDenied};
}

bool WindowsHost::commitTemporaryFile(Handle file) {
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) return false;
  const TemporaryFile temporary = found->second;
  temporaries_.erase(found);
  bool done = close(file);
  done = done && MoveFileExW(temporary.temporaryPath.c_str(), temporary.finalPath.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!done) DeleteFileW(temporary.temporaryPath.c_str());
  return done;
}

void WindowsHost::discardTemporaryFile(Handle file) {
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) return;
  const TemporaryFile temporary = found->second;
  temporaries_.erase(found);
  close(file);
  DeleteFileW(temporary.temporaryPath.c_str());
}

bool WindowsHost::copyModificationTime(Handle from, Handle to) {
  FILETIME written{};
  return GetFileTime(native(from), nullptr, nullptr, &written) &&
         SetFileTime(native(to), nullptr, nullptr, &written);
}

}  // namespace flopex
