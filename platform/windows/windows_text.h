#pragma once
// The translations the Windows host makes between the program's DOS view
// and the wide API: UTF-8 and UTF-16, full paths in their "\\?\" form,
// the names Windows would read as something else, the attribute bits and
// the console's line ends. Functions of their arguments alone, so that
// they can be checked without a file system.

#include <cstdint>
#include <string>
#include <string_view>

namespace flopex {

// UTF-8 to UTF-16; a byte that begins no valid sequence (a code-page byte
// that no table could map) becomes U+FFFD.
std::wstring utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::wstring_view text);

// The "\\?\" form of a full path ("C:\A" gives "\\?\C:\A", "\\srv\share"
// gives "\\?\UNC\srv\share"); a path already in that form stays.
std::wstring longPathForm(std::wstring_view fullPath);
// The full path of a "\\?\" form, as a user writes it.
std::wstring shortPathForm(std::wstring_view longPath);

// Would Windows read this name as something other than one file of that
// name? Besides what no host accepts (empty, ".", "..", "/", "\", ":",
// NUL): a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with any
// extension), a trailing dot or blank, "<", ">", '"', "|", "?", "*" and
// characters below 20h.
bool isRefusedWindowsName(std::wstring_view name);

// The file attribute bits of a DOS attribute byte: read-only, hidden,
// system and archive; none of them is "normal".
uint32_t windowsFileAttributes(uint8_t dosAttributes);

// Is this full path the root of a diskette drive ("A:\" or "B:\")?
bool isDisketteRoot(std::wstring_view fullPath);

// Is the final path of an entry (links resolved) that of the entry named
// below its directory's final path, ignoring case as Windows does?
bool isEntryOf(std::wstring_view directoryFinalPath, std::wstring_view name,
               std::wstring_view entryFinalPath);

// Console lines end in CR LF: every LF becomes CR LF.
std::string withCrLf(std::string_view text);

}  // namespace flopex
