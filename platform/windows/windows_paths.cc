// Paths and names on Windows: full paths, the current directory, the
// directory search, and the conversions between the DOS view and UTF-16.

#include <algorithm>
#include <array>

#include "dos/dos_names.h"
#include "dos/long_name_text.h"
#include "platform/windows/windows_host.h"

namespace flopex {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Device names Windows finds in any directory, whatever the extension:
// COM and LPT with a digit 0 to 9 or a superscript one, two or three.
constexpr std::array<std::wstring_view, 6> kDevices = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
constexpr std::array<std::wstring_view, 2> kNumberedDevices = {L"COM", L"LPT"};
constexpr std::wstring_view kDeviceDigits = L"0123456789\u00B9\u00B2\u00B3";

wchar_t upperWide(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool isDeviceName(std::wstring_view name) {
  std::wstring base(name.substr(0, name.find(L'.')));
  // "CON .TXT" is CON too: blanks before the extension are dropped.
  while (!base.empty() && base.back() == L' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), upperWide);
  for (const std::wstring_view device : kDevices) {
    if (base == device) return true;
  }
  for (const std::wstring_view device : kNumberedDevices) {
    if (base.size() == 4 && base.substr(0, 3) == device && kDeviceDigits.find(base[3]) != std::wstring_view::npos) {
      return true;
    }
  }
  return false;
}

void appendUtf16(std::wstring& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The path as the wide API takes it: UTF-16 with "\" separators.
std::wstring widePath(std::string_view path) {
  std::wstring wide = utf8ToUtf16(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

}  // namespace

std::optional<std::wstring> hostPath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::wstring wide = widePath(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  return longPathForm(full);
}

namespace {

// The "\\?\" path with each component that names an entry spelt as the
// entry is (the file system finds names ignoring case), the rest as typed.
std::wstring spelledAsFound(const std::wstring& path) {
  // The root ("\\?\C:\" or "\\?\UNC\server\share\") is taken as given.
  size_t next = path.rfind(L"\\\\?\\UNC\\", 0) == 0 ? path.find(L'\\', path.find(L'\\', 8) + 1) : 7;
  if (next == std::wstring::npos || next > path.size()) return path;
  std::wstring spelt = path.substr(0, next);
  bool found = true;
  while (next < path.size()) {
    if (path[next] == L'\\') ++next;
    const size_t end = std::min(path.find(L'\\', next), path.size());
    std::wstring component = path.substr(next, end - next);
    // A wildcard would find some other entry: such a name names none.
    found = found && component.find_first_of(L"*?") == std::wstring::npos;
    if (found) {
      WIN32_FIND_DATAW entry{};
      const std::wstring candidate = spelt + (spelt.back() == L'\\' ? L"" : L"\\") + component;
      const HANDLE search =
          FindFirstFileExW(candidate.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
      found = search != INVALID_HANDLE_VALUE;
      if (found) {
        FindClose(search);
        component = entry.cFileName;
      }
    }
    if (spelt.back() != L'\\') spelt += L'\\';
    spelt += component;
    next = end;
  }
  return spelt;
}

bool isDirectoryAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::wstring utf8ToUtf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = cp << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= kSmallest[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    appendUtf16(out, cp);
    i += length;
  }
  return out;
}

std::string utf16ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char16_t>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() &&
        static_cast<char16_t>(text[i + 1]) >= 0xDC00 && static_cast<char16_t>(text[i + 1]) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::wstring longPathForm(std::wstring_view fullPath) {
  if (fullPath.rfind(L"\\\\?\\", 0) == 0) return std::wstring(fullPath);
  if (fullPath.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
  return L"\\\\?\\" + std::wstring(fullPath);
}

std::wstring shortPathForm(std::wstring_view longPath) {
  if (longPath.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + std::wstring(longPath.substr(8));
  if (longPath.rfind(L"\\\\?\\", 0) == 0) return std::wstring(longPath.substr(4));
  return std::wstring(longPath);
}

bool isRefusedWindowsName(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return true;
  if (name.back() == L'.' || name.back() == L' ') return true;
  for (const wchar_t c : name) {
    if (c < 0x20 || std::wstring_view(L"/\\:<>\"|?*").find(c) != std::wstring_view::npos) return true;
  }
  return isDeviceName(name);
}

uint32_t windowsFileAttributes(uint8_t dosAttributes) {
  constexpr uint8_t kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE;  // the same bits as DOS's
  const uint32_t attributes = dosAttributes & kKept;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool isDisketteRoot(std::wstring_view fullPath) {
  return fullPath.size() == 3 && (upperWide(fullPath[0]) == L'A' || upperWide(fullPath[0]) == L'B') &&
         fullPath[1] == L':' && fullPath[2] == L'\\';
}

bool isEntryOf(std::wstring_view directoryFinalPath, std::wstring_view name,
               std::wstring_view entryFinalPath) {
  std::wstring expected(directoryFinalPath);
  if (expected.empty() || expected.back() != L'\\') expected += L'\\';
  expected += name;
  return CompareStringOrdinal(expected.data(), static_cast<int>(expected.size()), entryFinalPath.data(),
                              static_cast<int>(entryFinalPath.size()), TRUE) == CSTR_EQUAL;
}

std::wstring finalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> WindowsHost::fullPath(std::string_view path) {
  const auto host = hostPath(path);
  if (!host) return std::nullopt;
  std::wstring full = *host;
  // A root keeps its backslash; nothing else ends in one.
  while (full.size() > 7 && full.back() == L'\\') full.pop_back();
  return utf16ToUtf8(shortPathForm(spelledAsFound(full)));
}

std::string WindowsHost::currentDirectory() { return fullPath(".").value_or("C:\\"); }

bool WindowsHost::directoryExists(std::string_view path) {
  const auto host = hostPath(path);
  return host && isDirectoryAttribute(GetFileAttributesW(host->c_str()));
}

bool WindowsHost::makeDirectoryPath(std::string_view path) {
  const auto host = hostPath(path);
  return host && CreateDirectoryW(host->c_str(), nullptr) != 0;
}

std::vector<std::string> WindowsHost::findFiles(std::string_view pattern) {
  const auto [directoryPart, rest] = splitSearchPattern(pattern);
  std::vector<std::string> found;
  const auto host = hostPath(directoryPart.empty() ? "." : directoryPart);
  if (!host || rest.empty()) return found;
  // Every entry is listed and matched here: Windows's own matching would
  // also match the short 8.3 aliases of long names.
  std::wstring all = *host;
  if (all.back() != L'\\') all += L'\\';
  all += L'*';
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileExW(all.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string name = utf16ToUtf8(entry.cFileName);
    if (patternMatches(rest, name)) found.push_back(name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(found.begin(), found.end());
  return found;
}

// A DOS path is what Windows itself names.
std::string WindowsHost::hostPathText(std::string_view path) { return std::string(path); }

bool WindowsHost::hostPathExists(std::string_view) {
  // Windows paths do not begin with "/": such an argument is an option,
  // even where a directory of that name stands in the drive's root.
  return false;
}

std::wstring WindowsHost::entryPath(Handle directory, const TargetName& entry) const {
  const HeldHandle* parent = heldDirectory(directory);
  if (parent == nullptr) return {};
  // Names become UTF-16 by way of UTF-8; a long name comes as UTF-8 already.
  const std::wstring name = utf8ToUtf16(entryHostName(entry, HostCharset::Utf8));
  if (isRefusedWindowsName(name)) return {};
  std::wstring path = parent->path;
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

}  // namespace flopex
