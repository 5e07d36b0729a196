#pragma once
// Conversion of DOS code-page bytes to the host's charset. The program keeps
// its texts and diskette names as DOS bytes and converts only on the way out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace flopex {

// The DOS code page a byte string is written in, by its number. A diskette
// does not say which page its names use: the program's own texts are GB2312
// (read as GBK, of which GB2312 is a subset) or 437, and names are read in
// the page of the run (/Knnn, else that of the message language).
enum class CodePage : uint16_t {
  Cp437 = 437,
  Cp737 = 737,
  Cp850 = 850,
  Cp852 = 852,
  Cp855 = 855,
  Cp857 = 857,
  Cp860 = 860,
  Cp861 = 861,
  Cp862 = 862,
  Cp863 = 863,
  Cp865 = 865,
  Cp866 = 866,
  Cp869 = 869,
  Cp874 = 874,
  Cp932 = 932,
  Gbk = 936,
  Cp949 = 949,
  Cp950 = 950,
};

// Every page the program has a table for, in the order of their numbers.
std::span<const CodePage> knownCodePages();

// The page of a number as typed (decimal digits, nothing else); nothing
// for a page without a table.
std::optional<CodePage> codePageNumbered(std::string_view digits);

// Pages whose characters may take two bytes: 932, 936, 949 and 950. There
// a trail byte may be 5Ch or a letter, and so is never read as one.
bool isDoubleByte(CodePage page);

// Where a page maps nothing.
inline constexpr char32_t kNoCodePoint = 0xFFFFFFFF;

// One character of DOS text: its code point (kNoCodePoint where the page
// maps nothing) and its length in bytes (1 or 2).
struct DosCharacter {
  char32_t codePoint;
  size_t length;
};

// The character that starts at byte `at` (below the text's size). Bytes
// below 80h are ASCII. In a double-byte page a lead byte takes the next
// byte with it only when the page maps that pair; otherwise (the text ends,
// or the pair is unmapped) the lead byte alone maps to nothing and the
// next byte starts a character of its own, as Python's codecs read it.
DosCharacter dosCharacterAt(std::string_view bytes, size_t at, CodePage page);

// Appends the bytes of a character in a Chinese host charset: GBK's pair
// where GBK has one, else (gb18030 only) GB18030's own code; ASCII as
// itself. False, appending nothing, where there is none.
bool appendChineseCharacter(std::string& out, char32_t codePoint, bool gb18030);

// The charset that host output and host file names use.
// Raw: the DOS bytes go out unchanged; Gbk covers GBK and GB2312/EUC-CN.
enum class HostCharset { Raw, Utf8, Gbk, Gb18030 };

// Maps a charset name as nl_langinfo(CODESET) or a locale name's suffix gives it ("UTF-8", "utf8",
// "GB18030", "gbk", "GB2312", "eucCN", "EUC-CN", "ANSI_X3.4-1968", ...) case-insensitively and
// ignoring '-' and '_'; anything not UTF-8 or Chinese is Raw.
HostCharset hostCharsetFromName(std::string_view name);

// A charset's name as those names are compared: lower case, without '-',
// '_' and a modifier ("UTF-8@euro" is "utf8").
std::string charsetNameKey(std::string_view name);

// Converts DOS bytes to the host charset. Raw: unchanged. Utf8: decodes with the code page
// (dosCharacterAt); ASCII stays; a byte the page cannot map keeps its raw byte. Gbk target: Gbk
// source unchanged; any other page: each character encoded in GBK where GBK has it (e.g. α,
// Cyrillic, box-drawing characters where GBK has them), otherwise its raw byte(s). Gb18030
// target: as Gbk, but a character that GBK lacks is written as its GB18030 sequence
// (appendGb18030BeyondGbk).
std::string dosToHost(std::string_view dosBytes, CodePage page, HostCharset host);

// Appends the GB18030 bytes of a character that GBK's table has no pair
// for: its two-byte code where GB18030 gives it one (the euro sign A2E3h,
// some CJK radicals, private-use characters), else its four-byte sequence.
// False, appending nothing, for a code point without such a code: ASCII,
// one GBK has, a surrogate, one past U+10FFFF.
bool appendGb18030BeyondGbk(std::string& out, char32_t codePoint);

// Appends the GB18030 four-byte sequence of a code point that has one: a
// character of the Basic Multilingual Plane that GB18030 gives no one- or
// two-byte sequence, or one of the supplementary planes. False, appending
// nothing, for any other code point.
bool appendGb18030FourBytes(std::string& out, char32_t codePoint);

// Encodes one Unicode code point as UTF-8 (used by the conversions and by tests).
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace flopex
