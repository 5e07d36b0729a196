// The host contract (tests/support/host_contract.h) run against the Windows
// host on a scratch directory.

#include <optional>
#include <string>

#include "platform/windows/windows_host.h"
#include "tests/support/host_contract.h"
#include "tests/windows/windows_scratch.h"

namespace flopex::testing {
namespace {

// The contract's names use forward slashes: "SUB/A.TXT" becomes "SUB\A.TXT".
std::wstring wide(const std::string& name) {
  std::wstring text = utf8ToUtf16(name);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  return text;
}

std::optional<FILETIME> writeTime(const std::wstring& path) {
  // Backup semantics are needed to open a directory, and the reparse point flag opens a link
  // itself instead of its target. Asking only to read attributes also works on a read-only file.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME written{};
  const bool got = GetFileTime(handle, nullptr, nullptr, &written) != 0;
  CloseHandle(handle);
  if (!got) return std::nullopt;
  return written;
}

// Replaces what the file held. True only if the whole text went out, so a short write counts as
// failure.
bool writeText(const std::wstring& path, const std::string& text) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) != 0;
  CloseHandle(file);
  return written && put == text.size();
}

// Lays out a scratch directory with OUT, where the host writes, and OUTSIDE.TXT beside it. Links
// placed in OUT lead to OUTSIDE.TXT, so any change seen by outside() means that a write went
// through a link.
class WindowsHarness {
 public:
  static constexpr const char* kName = "Windows host";
  WindowsHarness() { CreateDirectoryW(out(L"").c_str(), nullptr); }
  AllHostSeams& host() { return host_; }
  std::string target() const { return scratch_.utf8() + "\\OUT"; }

  void placeFile(const std::string& name, const std::string& text, bool readOnly) {
    writeText(out(wide(name)), text);
    // Set last, because a read-only file cannot be opened for writing.
    if (readOnly) SetFileAttributesW(out(wide(name)).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  // The outside file must exist before it can be linked. Attributes belong to the file and not to
  // a name, so read-only shows under both names. False means the link could not be made.
  bool placeHardLink(const std::string& name, const std::string& text, bool readOnly) {
    placeOutside(text, readOnly);
    return CreateHardLinkW(out(wide(name)).c_str(), outsideFile().c_str(), nullptr) != 0;
  }
  // Also false where the account may not create symbolic links.
  bool placeSymlink(const std::string& name, const std::string& text) {
    placeOutside(text, true);
    // Where the call is a stub that makes nothing (Wine), there is no link.
    const DWORD attributes = CreateSymbolicLinkW(out(wide(name)).c_str(), outsideFile().c_str(), 0)
                                 ? GetFileAttributesW(out(wide(name)).c_str())
                                 : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
  // FileDispositionInfoEx came with Windows 10; Wine does not have it.
  bool removesReadOnlyLinkedNames() const {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
  }
  bool placeFifo(const std::string&) { return false; }  // Windows has no FIFO in a directory

  std::optional<std::string> contents(const std::string& name) const {
    const DWORD attributes = GetFileAttributesW(out(wide(name)).c_str());
    // A link or directory has no contents here; reading through a link would report the outside
    // file's text as the entry's own.
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return std::nullopt;
    }
    return readWhole(out(wide(name)));
  }
  // The attributes are those of the entry itself, so a link whose target is gone still exists.
  bool exists(const std::string& name) const {
    return GetFileAttributesW(out(wide(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  bool readOnly(const std::string& name) const {
    const DWORD attributes = GetFileAttributesW(out(wide(name)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  std::optional<DosDateTime> modified(const std::string& name) const {
    const auto written = writeTime(out(wide(name)));
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    if (!written || !FileTimeToSystemTime(&*written, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
      return std::nullopt;
    }
    return DosDateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  }
  // Joins text, attributes and write time in one string, so comparing it before and after an
  // operation catches a change in any of them.
  std::string outside() const {
    const DWORD attributes = GetFileAttributesW(outsideFile().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "<none>";
    const auto written = writeTime(outsideFile());
    const unsigned long long time =
        written ? (static_cast<unsigned long long>(written->dwHighDateTime) << 32) | written->dwLowDateTime : 0;
    return readWhole(outsideFile()) + " attributes " + std::to_string(attributes) + " time " + std::to_string(time);
  }

 private:
  // An empty name means OUT itself, with no trailing backslash.
  std::wstring out(const std::wstring& name) const { return scratch_.at(name.empty() ? L"OUT" : L"OUT\\" + name); }
  std::wstring outsideFile() const { return scratch_.at(L"OUTSIDE.TXT"); }
  // The order matters: writing sets the current time, so the old date comes after it, and
  // read-only comes last because it would block the write.
  void placeOutside(const std::string& text, bool readOnly) {
    writeText(outsideFile(), text);
    const HANDLE file = CreateFileW(outsideFile().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // The low half comes first. With a date this old, any later write shows as a changed time.
      const FILETIME old{0x2A69C000, 0x01B9F0E8};  // 1993
      SetFileTime(file, nullptr, nullptr, &old);
      CloseHandle(file);
    }
    SetFileAttributesW(outsideFile().c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
  }

  // Declared before host_, so the host is destroyed first and the directory after it.
  ScratchDirectory scratch_;
  WindowsHost host_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(WindowsHost, HostContractTest, WindowsHarness);

}  // namespace
}  // namespace flopex::testing
