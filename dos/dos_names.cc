/*
 * Handles DOS names, host paths and search patterns as bytes, with no state kept between calls.
 * Functions given a double-byte code page step through the text with dosCharacterAt, so that a
 * trail byte is not taken for a letter or separator; the others look at single bytes.
 * splitSearchPattern returns views into its argument and stripHostDrive shortens the caller's own
 * view. A path needs stripHostDrive before fullDosPath, which would keep "C:" as a component and
 * give "C:\C:\A" for "C:\A".
 */
#include "dos/dos_names.h"

namespace flopex {

namespace {

std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Changes every byte that is a character of its own; the two bytes of a
// two-byte character stay as they are.
template <typename Change>
std::string changeSingleBytes(std::string_view text, CodePage page, Change change) {
  std::string result(text);
  for (size_t at = 0; at < text.size();) {
    // Character lengths come from the untouched text; its positions fit the copy because a change
    // replaces one byte with one byte.
    const size_t length = dosCharacterAt(text, at, page).length;
    if (length == 1) result[at] = change(text[at]);
    at += length;
  }
  return result;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool globMatch(std::string_view pattern, std::string_view name) {
  // Iterative match with one backtrack point, linear in practice.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the latest star, which takes nothing at first. An earlier star need not be
      // retried, as the latest one can take up any further bytes.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upperAscii(pattern[p]) == upperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // The star takes one more byte and the pattern after it starts again. With "A*C" and "ABCC"
      // the star grows to "B", the first C uses up the pattern too early, and the star grows to
      // "BC" before the last C matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string trimmedDosName(std::string_view name) {
  size_t dot = std::string_view::npos;
  // In the fixed form the dot at position 8 wins over a later one: "AB      .C.D" becomes
  // "AB.C.D", while a split at the last dot would keep the blanks after "AB".
  if (name.size() == 12 && name[8] == '.') {
    dot = 8;
  } else {
    dot = name.rfind('.');
  }
  if (dot == std::string_view::npos) return std::string(trimTrailingBlanks(name));
  const std::string_view base = trimTrailingBlanks(name.substr(0, dot));
  const std::string_view extension = trimTrailingBlanks(name.substr(dot + 1));
  std::string result(base);
  // The dot goes with an empty extension, so the name "." comes out empty.
  if (!extension.empty()) {
    result += '.';
    result += extension;
  }
  return result;
}

bool isSafeComponent(std::string_view hostName) {
  if (hostName.empty() || hostName == "." || hostName == "..") return false;
  // The length 4 keeps the NUL in the set; a view made from the bare literal would stop before it.
  return hostName.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool isSafeComponent(std::string_view hostName, CodePage page) {
  if (!isDoubleByte(page)) return isSafeComponent(hostName);
  if (hostName.empty() || hostName == "." || hostName == "..") return false;
  for (size_t at = 0; at < hostName.size();) {
    const size_t length = dosCharacterAt(hostName, at, page).length;
    // Only a character of one byte can be a separator: 5Ch alone is refused, but 83h 5Ch in
    // Shift-JIS is one character and passes.
    if (length == 1 && std::string_view("/\\:\0", 4).find(hostName[at]) != std::string_view::npos) {
      return false;
    }
    at += length;
  }
  return true;
}

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> splitPathComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (isPathSeparator(c)) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

bool stripHostDrive(std::string_view& path) {
  if (path.size() >= 2 && path[1] == ':') {
    // Another drive leaves the path as it was. A path without a drive gives true, and "C:DIR"
    // becomes the relative "DIR".
    if (upperAscii(path[0]) != 'C') return false;
    path.remove_prefix(2);
  }
  return true;
}

// The base is taken by value because it is edited here: from A and B, the path "..\C" drops B,
// adds C and gives "C:\A\C".
std::string fullDosPath(std::vector<std::string> parts, std::string_view path) {
  if (!path.empty() && isPathSeparator(path.front())) parts.clear();
  for (const std::string& part : splitPathComponents(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and is ignored, so the result cannot climb above
      // "C:\".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string full = "C:";
  for (const std::string& part : parts) {
    full += '\\';
    full += part;
  }
  // Without components the loop adds no backslash, and "C:" alone would not name the root.
  if (parts.empty()) full += '\\';
  return full;
}

// Tests the range itself instead of using toupper, so the host's locale has no say and bytes from
// 80h up stay unchanged.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperAscii(c);
  return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

std::string upperAscii(std::string_view text, CodePage page) {
  return changeSingleBytes(text, page, [](char c) { return upperAscii(c); });
}

std::string lowerAscii(std::string_view text, CodePage page) {
  return changeSingleBytes(text, page, [](char c) { return lowerAscii(c); });
}

SearchPattern splitSearchPattern(std::string_view pattern) {
  const size_t cut = pattern.find_last_of("\\/");
  // The separator stays with the directory: "C:\A\*.TXT" splits into "C:\A\" and "*.TXT". Both
  // views last only as long as the caller's text.
  if (cut != std::string_view::npos) return {pattern.substr(0, cut + 1), pattern.substr(cut + 1)};
  if (pattern.size() >= 2 && pattern[1] == ':') return {pattern.substr(0, 2), pattern.substr(2)};
  return {{}, pattern};
}

bool patternMatches(std::string_view pattern, std::string_view name) {
  // Only a shortcut: the steps below accept every name for these patterns too, one without a dot
  // by retrying "*.*" as "*".
  if (pattern == "*.*" || pattern == "*") return true;
  if (globMatch(pattern, name)) return true;
  // "NAME.*" also names NAME itself, as on DOS and Windows.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return globMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::string driveRootAsDirectory(std::string_view path) {
  std::string directory(path);
  if (directory.size() == 2 && directory[1] == ':') directory += '\\';
  return directory;
}

}  // namespace flopex
