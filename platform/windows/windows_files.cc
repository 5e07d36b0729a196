// Image files on Windows: opened read-only by path, read in full or not at
// all, and the table of handles the program holds.

#include <climits>
#include <stdexcept>

#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_host.h"

namespace flopex {

Handle WindowsHost::hold(HANDLE handle, std::wstring path, bool directory) {
  const Handle id = nextHandle_++;
  handles_[id] = HeldHandle{handle, std::move(path), directory, directory ? finalPathOf(handle) : L""};
  return id;
}

HANDLE WindowsHost::native(Handle held) const {
  const auto found = handles_.find(held);
  return found == handles_.end() ? INVALID_HANDLE_VALUE : found->second.handle;
}

const WindowsHost::HeldHandle* WindowsHost::heldDirectory(Handle directory) const {
  const auto found = handles_.find(directory);
  if (found == handles_.end() || !found->second.directory) throw std::logic_error("directory not held");
  return &found->second;
}

Opened WindowsHost::openRead(std::string_view path) {
  const std::optional<std::wstring> full = hostPath(path);
  if (!full) return {kNoHandle, DosError::PathNotFound};
  const std::wstring& host = *full;
  // Others may go on reading and writing the image: it is only read here.
  const HANDLE file = CreateFileW(host.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {kNoHandle, dosErrorFromWindows(GetLastError())};
  // Only files on a disk are images: not a pipe, a console or a printer.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    return {kNoHandle, DosError::AccessDenied};
  }
  return {hold(file, host, false), DosError::None};
}

int32_t WindowsHost::readUpTo(Handle file, std::span<uint8_t> buffer) {
  const HANDLE handle = native(file);
  size_t done = 0;
  while (done < buffer.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, buffer.data() + done, want, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<int32_t>(done);
}

bool WindowsHost::read(Handle file, std::span<uint8_t> buffer) {
  const int32_t got = readUpTo(file, buffer);
  return got >= 0 && static_cast<size_t>(got) == buffer.size();
}

bool WindowsHost::seek(Handle file, int32_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = position;
  return position >= 0 && SetFilePointerEx(native(file), to, nullptr, FILE_BEGIN) != 0;
}

int32_t WindowsHost::fileSize(Handle file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(native(file), &size)) return -1;
  // Positions are 32-bit: a longer file reads as the largest position.
  return static_cast<int32_t>(std::min<LONGLONG>(size.QuadPart, INT32_MAX));
}

bool WindowsHost::close(Handle file) {
  const auto found = handles_.find(file);
  if (found == handles_.end()) return false;
  const bool closed = CloseHandle(found->second.handle) != 0;
  handles_.erase(found);
  return closed;
}

}  // namespace flopex
