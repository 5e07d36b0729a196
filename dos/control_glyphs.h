#pragma once
// Diskette bytes on the console: a name read from an image could otherwise
// send the terminal escape sequences. The control bytes 00h-1Fh and 7Fh are
// never written raw: in UTF-8 they become the glyphs a DOS screen shows for
// them, in any other output charset "?". Where the bytes go out unchanged
// (a charset neither UTF-8 nor Chinese), 80h-9Fh are "?" as well: an 8-bit
// terminal reads them as C1 controls (9Bh begins an escape sequence).

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/charset.h"

namespace flopex {

bool isControlByte(uint8_t byte);

// U+0080-U+009F, the C1 controls, which no console is sent.
bool isC1Control(char32_t character);

// The code-page-437 screen glyph of a control byte (01h: U+263A, 1Bh:
// U+2190, 7Fh: U+2302, ...); 00h shows as a blank.
char32_t controlByteGlyph(uint8_t byte);

// dosToHost for text shown on the console, control bytes replaced.
std::string diskTextForConsole(std::string_view dosBytes, CodePage page, HostCharset host);

}  // namespace flopex
