#pragma once
// Case folding of host file names. A host looks names up ignoring the case
// of a to z, but only where such a byte is a whole character of the host's
// charset: in GBK, GB18030, Big5 and Shift-JIS a byte 41h-7Ah can be the
// second half of a double-byte character (81 61h is one Chinese character,
// 81 41h another), and folding it would take one name for another.

#include <string>
#include <string_view>

namespace flopex {

// How the bytes of a host name group into characters.
enum class HostNameBytes {
  Single,     // every byte below 80h is a character of its own (ASCII, Latin, UTF-8, EUC)
  LeadPairs,  // a byte 81h-FEh begins a pair (GBK, GB18030, Big5, UHC)
  ShiftJis,   // bytes 81h-9Fh and E0h-FCh begin a pair
};

// The grouping of a charset as nl_langinfo(CODESET) or a locale name's
// suffix names it ("GBK", "gb18030", "BIG5-HKSCS", "SJIS", "UTF-8", ...),
// case and '-' / '_' ignored; unknown charsets group as Single.
HostNameBytes hostNameBytesFromCharsetName(std::string_view charset);

// The name with its whole ASCII letters a to z upper-cased; every byte of
// a double-byte character stays as it is.
std::string foldHostNameCase(std::string_view name, HostNameBytes bytes);

}  // namespace flopex
