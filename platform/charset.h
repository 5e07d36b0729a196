#pragma once
// Conversion of DOS code-page bytes to the host's charset. The program keeps
// its texts and diskette names as DOS bytes and converts only on the way out.

#include <string>
#include <string_view>

namespace flopex {

// The DOS code page a byte string is written in.
enum class CodePage { Cp437, Gbk };  // GB2312 texts are read as GBK, of which GB2312 is a subset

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

// Converts DOS bytes to the host charset. Raw: unchanged. Utf8: decodes with the code page; ASCII
// stays; a byte or pair the page cannot map keeps its raw byte(s) (a GBK lead byte followed by an
// unmappable or missing trail byte: the lead byte alone stays raw and decoding goes on with the
// next byte). Gbk target: Gbk source unchanged; Cp437 source: ASCII unchanged, each high byte
// encoded in GBK where its character exists in GBK (e.g. α, box-drawing characters where GBK has
// them), otherwise the raw byte. Gb18030 target: as Gbk, but a CP437
// character that GBK lacks is written as its GB18030 sequence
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
