#pragma once
// DOS names on a host: the 8.3 fields with their kept blanks, the test that
// keeps a name from a diskette to one component, case folding of a to z and
// the Windows rules of directory-search patterns.

#include <string>
#include <string_view>
#include <vector>

#include "dos/charset.h"

namespace flopex {

// "README  .TXT" names README.TXT; "README  .   " names README. Blanks
// inside a field stay. A name that is not a 12-byte 8.3 form is trimmed the
// same way around its last dot.
std::string trimmedDosName(std::string_view name);

// May this host name be created or entered inside a directory? Not empty,
// not "." or "..", and free of "/", "\", ":" and NUL.
bool isSafeComponent(std::string_view hostName);
// The same test for a name whose bytes hold the characters of `page`: in a
// double-byte page a trail byte (5Ch in Shift-JIS and Big5) is part of its
// character, never a separator.
bool isSafeComponent(std::string_view hostName, CodePage page);

// Both "\\" and "/" separate the components of a path; empty ones drop out.
bool isPathSeparator(char c);
std::vector<std::string> splitPathComponents(std::string_view path);

// Strips a leading "C:" (any case), the one drive a host has; false for any
// other drive letter.
bool stripHostDrive(std::string_view& path);

// A bare drive ("C:") means the root of that drive, as the program never
// changes its working directory: "C:\"; any other path as it stands.
std::string driveRootAsDirectory(std::string_view path);

// The full DOS form "C:\\DIR\\NAME" of a path without its drive, spelling
// kept, "." and ".." resolved; a relative path continues the base components.
std::string fullDosPath(std::vector<std::string> base, std::string_view path);

// Only the letters a to z change, as DOS upper-cases.
char upperAscii(char c);
std::string upperAscii(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// The same for text in `page`: a trail byte is never a letter to change.
std::string upperAscii(std::string_view text, CodePage page);
std::string lowerAscii(std::string_view text, CodePage page);

// A search pattern's directory part (ending in "\\" or "/", or a bare
// drive "X:"; empty for the current directory) and the name pattern after it.
struct SearchPattern {
  std::string_view directory;
  std::string_view name;
};
SearchPattern splitSearchPattern(std::string_view pattern);

// Directory-search pattern match: case-insensitive, "*" any run, "?" one
// character, "*.*" every name, and a pattern ending in ".*" also matches
// names without an extension.
bool patternMatches(std::string_view pattern, std::string_view name);

}  // namespace flopex
