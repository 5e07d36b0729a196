// The tree being written, on Windows. Directories are held open without
// leave to delete or rename them, so the path each was opened by names it
// for as long as the program holds it, and an entry is named below that
// path as one checked component. Nothing is followed on the image's
// behalf: entries are opened with FILE_FLAG_OPEN_REPARSE_POINT and
// refused when they are a reparse point (a symbolic link or a junction).

#include "dos/dos_time.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_host.h"

namespace flopex {

namespace {

constexpr unsigned long long kFreeSpaceLimit = 2147483647ULL;
// Others may read and write in a held directory, but not rename or
// delete it (no FILE_SHARE_DELETE): its path keeps naming it.
constexpr DWORD kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                   FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// The entry's local date and time (its meaning on DOS) as a file time.
bool fileTimeOf(uint16_t time, uint16_t date, FILETIME& result) {
  const DosDateTime d = validDosDateTime(time, date);
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(d.year);
  local.wMonth = static_cast<WORD>(d.month);
  local.wDay = static_cast<WORD>(d.day);
  local.wHour = static_cast<WORD>(d.hour);
  local.wMinute = static_cast<WORD>(d.minute);
  local.wSecond = static_cast<WORD>(d.second);
  SYSTEMTIME universal{};
  return TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
         SystemTimeToFileTime(&universal, &result);
}

// A directory held for the walk, with leave to date it where the medium
// allows; a write-protected diskette's directory is still entered, so that
// its files fail as write-protected.
HANDLE openDirectoryHandle(const std::wstring& path, DWORD flags) {
  const HANDLE handle = CreateFileW(path.c_str(), kDirectoryAccess, kDirectoryShare, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return handle;
  const DWORD error = GetLastError();
  if (error != ERROR_WRITE_PROTECT && error != ERROR_ACCESS_DENIED) return INVALID_HANDLE_VALUE;
  return CreateFileW(path.c_str(), kDirectoryAccess & ~FILE_WRITE_ATTRIBUTES, kDirectoryShare, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

bool setTimes(HANDLE handle, uint16_t time, uint16_t date) {
  FILETIME when{};
  return fileTimeOf(time, date, when) && SetFileTime(handle, nullptr, &when, &when);
}

bool setAttributeBits(HANDLE handle, uint8_t attributes) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  basic.FileAttributes = windowsFileAttributes(attributes);
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Marks the name of an open plain file for removal when the handle closes.
// A read-only file of one link is this name's alone: its read-only bit is
// cleared first. One with other names keeps its bit; its name goes only
// where the host can remove it regardless (Windows 10 and later).
bool removeName(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    if (info.nNumberOfLinks > 1) {
      // FileDispositionInfoEx (21) with the flags DELETE and
      // IGNORE_READONLY_ATTRIBUTE, which Windows 7's headers lack.
      constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
      struct {
        DWORD flags;
      } gone{0x01 | 0x10};
      return SetFileInformationByHandle(handle, kDispositionInfoEx, &gone, sizeof gone) != 0;
    }
    if (!setAttributeBits(handle, 0)) return false;
  }
  FILE_DISPOSITION_INFO gone{TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone)) return true;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) setAttributeBits(handle, 0x01);  // as it was
  return false;
}

bool isPlainFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

HANDLE WindowsHost::openEntry(Handle directory, const std::wstring& path, DWORD access,
                                     bool wantDirectory, DWORD& error) const {
  const DWORD share = wantDirectory ? kDirectoryShare : FILE_SHARE_READ;
  const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (wantDirectory ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  const HANDLE handle = wantDirectory ? openDirectoryHandle(path, flags)
                                      : CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool isDirectory = GetFileInformationByHandle(handle, &info) &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Where the host resolves a link even so (Wine shows a POSIX symbolic
  // link to a file as the file), the handle's own path tells: it must be
  // the entry itself, in the directory held.
  const HeldHandle& parent = *heldDirectory(directory);
  const std::wstring_view name = std::wstring_view(path).substr(path.find_last_of(L'\\') + 1);
  const bool isLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                      !isEntryOf(parent.finalPath, name, finalPathOf(handle));
  if (isLink || isDirectory != wantDirectory) {
    CloseHandle(handle);
    error = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

Opened WindowsHost::openDirectory(std::string_view path) {
  const auto host = hostPath(path);
  if (!host) return {kNoHandle, DosError::PathNotFound};
  // The target itself is the user's path; links in it are the user's own.
  const HANDLE handle = openDirectoryHandle(*host, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {kNoHandle, error == ERROR_FILE_NOT_FOUND ? DosError::PathNotFound : dosErrorFromWindows(error)};
  }
  return {hold(handle, *host, true), DosError::None};
}

Opened WindowsHost::enterDirectory(Handle parent, const TargetName& name) {
  const std::wstring path = entryPath(parent, name);
  if (path.empty()) return {kNoHandle, DosError::PathNotFound};
  DWORD error = 0;
  const HANDLE handle = openEntry(parent, path, kDirectoryAccess, true, error);
  if (handle == INVALID_HANDLE_VALUE) return {kNoHandle, DosError::PathNotFound};
  return {hold(handle, path, true), DosError::None};
}

Opened WindowsHost::makeDirectory(Handle parent, const TargetName& name) {
  const std::wstring path = entryPath(parent, name);
  if (path.empty()) return {kNoHandle, DosError::AccessDenied};
  if (!CreateDirectoryW(path.c_str(), nullptr)) return {kNoHandle, dosErrorFromWindows(GetLastError())};
  DWORD error = 0;
  const HANDLE handle = openEntry(parent, path, kDirectoryAccess, true, error);
  if (handle == INVALID_HANDLE_VALUE) return {kNoHandle, DosError::PathNotFound};
  return {hold(handle, path, true), DosError::None};
}

bool WindowsHost::closeDirectory(Handle directory) { return close(directory); }

bool WindowsHost::setDirectoryTime(Handle directory, uint16_t time, uint16_t date) {
  return setTimes(native(directory), time, date);
}

void WindowsHost::setDirectoryAttributes(Handle directory, uint8_t attributes) {
  // The directory's own attributes stay; hidden and system are added.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (kept == 0) return;
  FILE_BASIC_INFO basic{};
  const HANDLE handle = native(directory);
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return;
  basic.FileAttributes |= kept;
  SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

bool WindowsHost::entryExists(Handle directory, const TargetName& name) {
  const std::wstring path = entryPath(directory, name);
  if (path.empty()) return false;
  // The directory's own listing: a link counts as an entry even where
  // nothing stands at its end.
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  FindClose(search);
  return true;
}

Opened WindowsHost::createFile(Handle directory, const TargetName& name) {
  const std::wstring path = entryPath(directory, name);
  if (path.empty()) return {kNoHandle, DosError::AccessDenied};
  // A new file is made new, and only new: if something took the name
  // meanwhile, nothing is written through it.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return {hold(handle, path, false), DosError::None};
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return {kNoHandle, dosErrorFromWindows(error)};
  return replaceExisting(directory, path);
}

Opened WindowsHost::replaceExisting(Handle directory, const std::wstring& path) {
  // The existing entry is looked at through a handle that cannot write its
  // bytes: only its name is taken away, and the name is then made anew, so
  // that a file with other names (perhaps outside the target) keeps its
  // bytes, attributes and times under them, as on POSIX.
  DWORD error = 0;
  const HANDLE handle = openEntry(directory, path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE, false, error);
  if (handle == INVALID_HANDLE_VALUE) return {kNoHandle, dosErrorFromWindows(error)};
  BY_HANDLE_FILE_INFORMATION info{};
  // The name is made anew as the entry spelt it ("readme.txt" stays so for
  // the diskette's README.TXT).
  const std::wstring found = finalPathOf(handle);
  const std::wstring spelt = path.substr(0, path.find_last_of(L'\\') + 1) + found.substr(found.find_last_of(L'\\') + 1);
  if (found.empty() || !isPlainFile(handle, info) || !removeName(handle, info)) {
    CloseHandle(handle);
    return {kNoHandle, DosError::AccessDenied};
  }
  CloseHandle(handle);
  const HANDLE fresh = CreateFileW(spelt.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (fresh == INVALID_HANDLE_VALUE) return {kNoHandle, DosError::AccessDenied};
  return {hold(fresh, spelt, false), DosError::None};
}

Opened WindowsHost::openAppend(Handle directory, const TargetName& name) {
  const std::wstring path = entryPath(directory, name);
  if (path.empty()) return {kNoHandle, DosError::AccessDenied};
  DWORD error = 0;
  const HANDLE handle = openEntry(directory, path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, false, error);
  if (handle == INVALID_HANDLE_VALUE) return {kNoHandle, dosErrorFromWindows(error)};
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER end{};
  if (!isPlainFile(handle, info) || !SetFilePointerEx(handle, end, nullptr, FILE_END)) {
    CloseHandle(handle);
    return {kNoHandle, DosError::AccessDenied};
  }
  return {hold(handle, path, false), DosError::None};
}

bool WindowsHost::write(Handle file, std::span<const uint8_t> data) {
  const HANDLE handle = native(file);
  size_t done = 0;
  while (done < data.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(handle, data.data() + done, want, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return true;
}

bool WindowsHost::setFileTime(Handle file, uint16_t time, uint16_t date) {
  return setTimes(native(file), time, date);
}

bool WindowsHost::setFileAttributes(Handle file, uint8_t attributes) {
  // The bits are given in one call: a failure counts where read-only was asked.
  return setAttributeBits(native(file), attributes) || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

int32_t WindowsHost::freeSpace(Handle directory) {
  std::wstring path = heldDirectory(directory)->path;
  if (path.back() != L'\\') path += L'\\';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<int32_t>(std::min<unsigned long long>(available.QuadPart, kFreeSpaceLimit));
}

bool WindowsHost::writeDriveLabel(Handle directory, std::string_view label, CodePage page) {
  // Only a diskette's label is ever changed: that of drive A: or B: when
  // the directory is its root. The label keeps its inner blanks.
  const std::wstring root = shortPathForm(heldDirectory(directory)->path);
  if (!isDisketteRoot(root)) return false;
  std::string trimmed(label);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  const std::wstring text = utf8ToUtf16(dosToHost(trimmed, page, HostCharset::Utf8));
  return SetVolumeLabelW(root.c_str(), text.empty() ? nullptr : text.c_str()) != 0;
}

}  // namespace flopex
