/*
 * Gives a test its own directory on disk and reads back what was written there. The constructor
 * builds the path and creates the directory, tests reach entries through it, and the destructor
 * deletes the tree depth first. Win32 failures throw nothing; a file that can't be opened reads as
 * a marker text.
 */
#pragma once
// Scratch directories and whole-file reads for the Windows host's tests.

#include <string>
#include <string_view>

#include "platform/windows/windows_host.h"

namespace flopex {

// A fresh directory under the temporary directory, removed with what it holds.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, base);
    // GetTempPathW ends its result with a backslash, so the name follows directly. The counter
    // separates directories made within one tick of the same process.
    path_ = std::wstring(base) + L"flopex-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter_++);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchDirectory() { removeTree(longPathForm(path_)); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string utf8() const { return utf16ToUtf8(path_); }
  std::wstring at(std::wstring_view name) const { return longPathForm(path_ + L"\\" + std::wstring(name)); }

 private:
  static void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        // Following "." or ".." would recurse without end or climb out of the tree.
        if (name == L"." || name == L"..") continue;
        const std::wstring child = path + L"\\" + name;
        // DeleteFileW refuses read-only files, so the attributes are cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(child);
        } else {
          DeleteFileW(child.c_str());
        }
      } while (FindNextFileW(search, &entry));
      // An open search handle would keep the directory from being removed below.
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
  }
  static inline int counter_ = 0;
  std::wstring path_;
};

inline std::string readWhole(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The marker lets a comparison tell an absent file from an empty one.
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text(4096, '\0');
  DWORD got = 0;
  ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  CloseHandle(file);
  text.resize(got);
  return text;
}

}  // namespace flopex
