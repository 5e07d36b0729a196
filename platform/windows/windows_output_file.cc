// A file that appears under its final name only once it is whole: written
// under a temporary name in the same directory (made anew, never through a
// reparse point) and moved onto the final name when complete. The output's
// directory is held open without delete sharing, so that it can be neither
// moved nor replaced until the move is done; the move never replaces what
// the user did not agree to lose. The temporary file is marked for
// deletion while it is written, so that a run ended by Ctrl+C, Ctrl+Break
// or the console's closing leaves nothing behind.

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

OutputEntry entryAt(const std::wstring& path) {
  // The entry itself, a reparse point not followed.
  const HANDLE own = openForIdentity(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (own == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  OutputEntry entry;
  if (GetFileInformationByHandle(own, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      GetFileType(own) != FILE_TYPE_DISK) {
    entry.kind = OutputEntry::Kind::Other;
  } else {
    entry.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OutputEntry::Kind::Directory
                                                                           : OutputEntry::Kind::PlainFile;
  }
  // The file a link leads to; the link itself where it leads nowhere.
  const HANDLE followed = openForIdentity(path, 0);
  entry.identity = identityOf(followed != INVALID_HANDLE_VALUE ? followed : own);
  if (followed != INVALID_HANDLE_VALUE) CloseHandle(followed);
  CloseHandle(own);
  return entry;
}

bool markForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

HANDLE openTemporary(const std::wstring& path, DWORD creation) {
  return CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, creation,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool nameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

}  // namespace

std::optional<FileIdentity> WindowsHost::fileIdentity(Handle file) {
  return identityOf(native(file));
}

Opened WindowsHost::holdOutputDirectory(std::string_view finalPath) {
  const std::optional<std::wstring> full = hostPath(finalPath);
  if (!full) return {kNoHandle, DosError::PathNotFound};
  const size_t slash = full->rfind(L'\\');
  if (slash == std::wstring::npos) return {kNoHandle, DosError::PathNotFound};
  const std::wstring name = full->substr(slash + 1);
  if (name.empty() || name == L"." || name == L"..") return {kNoHandle, DosError::AccessDenied};
  const std::wstring directoryPath = full->substr(0, slash + 1);
  // No delete sharing: while held, the directory stays where it is.
  const HANDLE directory = CreateFileW(directoryPath.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return {kNoHandle, dosErrorFromWindows(GetLastError())};
  const Handle held = hold(directory, directoryPath, true);
  const HeldHandle& entry = handles_.at(held);
  std::wstring inside = entry.finalPath.empty() ? directoryPath : entry.finalPath;
  if (inside.back() != L'\\') inside += L'\\';
  outputDirectories_[held] = OutputDirectory{inside, inside + name};
  return {held, DosError::None};
}

OutputEntry WindowsHost::outputEntry(Handle directory) {
  const auto found = outputDirectories_.find(directory);
  if (found == outputDirectories_.end()) return {};
  return entryAt(found->second.finalPath);
}

Opened WindowsHost::createTemporaryFile(Handle directory) {
  const auto found = outputDirectories_.find(directory);
  if (found == outputDirectories_.end()) return {kNoHandle, DosError::AccessDenied};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = found->second.inside + L".flopex-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(++temporaryCounter_);
    // CREATE_NEW: the name is made here and now, so nothing that stood
    // under it is written through.
    const HANDLE file = openTemporary(temporary, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) {
      markForDeletion(file, true);
      const Handle held = hold(file, temporary, false);
      temporaries_[held] = TemporaryFile{temporary, found->second.finalPath};
      return {held, DosError::None};
    }
    const DWORD error = GetLastError();
    if (!nameTaken(error)) return {kNoHandle, dosErrorFromWindows(error)};
  }
  return {kNoHandle, DosError::AccessDenied};
}

CommitResult WindowsHost::commitTemporaryFile(Handle file,
                                                     const std::optional<FileIdentity>& replacing) {
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) return CommitResult::Failed;
  const TemporaryFile temporary = found->second;
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (replacing) {
    // Only the plain file the user agreed to lose is replaced; where
    // nothing stands any more, nothing is.
    const OutputEntry standing = entryAt(temporary.finalPath);
    if (standing.kind == OutputEntry::Kind::PlainFile && standing.identity == replacing) {
      flags |= MOVEFILE_REPLACE_EXISTING;
    } else if (standing.kind != OutputEntry::Kind::None) {
      return CommitResult::NameTaken;
    }
  }
  // The mark comes off only for the move; a file that is not moved gets it
  // back at once.
  bool done = markForDeletion(native(file), false) && close(file);
  if (!done) {
    temporaries_.erase(found);
    DeleteFileW(temporary.temporaryPath.c_str());
    return CommitResult::Failed;
  }
  if (MoveFileExW(temporary.temporaryPath.c_str(), temporary.finalPath.c_str(), flags) != 0) {
    temporaries_.erase(found);
    return CommitResult::Committed;
  }
  const DWORD error = GetLastError();
  temporaries_.erase(found);
  const HANDLE reopened = nameTaken(error) ? openTemporary(temporary.temporaryPath, OPEN_EXISTING)
                                           : INVALID_HANDLE_VALUE;
  if (reopened == INVALID_HANDLE_VALUE) {
    DeleteFileW(temporary.temporaryPath.c_str());
    return CommitResult::Failed;
  }
  markForDeletion(reopened, true);
  // The same handle number goes on standing for the temporary file.
  handles_[file] = HeldHandle{reopened, temporary.temporaryPath, false, L""};
  temporaries_[file] = temporary;
  return CommitResult::NameTaken;
}

void WindowsHost::discardTemporaryFile(Handle file) {
  const auto found = temporaries_.find(file);
  if (found == temporaries_.end()) return;
  const TemporaryFile temporary = found->second;
  temporaries_.erase(found);
  close(file);
  DeleteFileW(temporary.temporaryPath.c_str());
}

void WindowsHost::releaseOutputDirectory(Handle directory) {
  if (outputDirectories_.erase(directory) != 0) close(directory);
}

bool WindowsHost::copyModificationTime(Handle from, Handle to) {
  FILETIME written{};
  return GetFileTime(native(from), nullptr, nullptr, &written) &&
         SetFileTime(native(to), nullptr, nullptr, &written);
}

}  // namespace flopex
