#pragma once
// Long file names (UTF-16, as Windows stores them on a diskette) on the way
// to the host: as the name of a file or directory written, and as text on
// the console. The tree-writing services take DOS names; a long name that is
// host text already is handed to them as such (target_name.h), so that it is
// never converted or trimmed a second time.

#include <optional>
#include <string>
#include <string_view>

#include "dos/charset.h"
#include "platform/target_name.h"

namespace flopex {

// The longest host name a long name may become, in bytes.
inline constexpr size_t kMaxHostNameBytes = 255;

// The long name in the host's charset: UTF-8 for Utf8 and Raw (a C locale's
// file names are bytes, and UTF-8 is what other tools write there), GBK for
// Gbk, and for Gb18030 GBK with GB18030's own two- and four-byte codes for
// what GBK lacks (so that every character converts there). Nothing when a
// character has no mapping there or a surrogate is unpaired.
std::optional<std::string> longNameToHost(std::u16string_view name, HostCharset host);

// The same long name as the console shows it: characters the charset lacks
// become "?", and a charset neither UTF-8 nor Chinese (Raw) shows ASCII
// only, so that no byte 80h-9Fh reaches an 8-bit terminal; 00h-1Fh and 7Fh
// are shown as the code-page-437 glyphs in UTF-8 and as "?" in any other
// charset, never raw; U+0080-U+009F are "?" in every charset. Files keep
// their true names (longNameToHost).
std::string longNameToConsole(std::u16string_view name, HostCharset host);

// The host name of a name given to the tree-writing services: host text as
// it stands, a DOS name trimmed (dos_names.h) and converted from its code
// page. The caller still checks that the result is a safe component
// (isSafeHostName).
std::string entryHostName(const TargetName& name, HostCharset host);

// The page the names on a host are read in when they are checked and
// folded: GBK in a Chinese charset; where the host keeps DOS bytes (Raw),
// the page of the DOS names written there; else 437, read byte by byte,
// for UTF-8, no byte of whose multi-byte characters is ASCII.
CodePage hostNamesPage(HostCharset host, CodePage dosNamesPage);
// The same for one name: a long name is UTF-8 where the host keeps DOS bytes.
CodePage hostNamePage(const TargetName& name, HostCharset host);

// The host name, or "" where it would be no safe component.
std::string safeEntryHostName(const TargetName& name, HostCharset host);

}  // namespace flopex
