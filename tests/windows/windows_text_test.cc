// The translations of the Windows host: names it refuses, attribute bits,
// UTF-8 and UTF-16, path forms and the console's conversion of the
// program's DOS bytes.

#include <gtest/gtest.h>

#include "dos/charset.h"
#include "platform/windows/windows_text.h"

namespace flopex {
namespace {

TEST(WindowsNames, RefusesWhatWindowsWouldReadAsSomethingElse) {
  struct Case {
    std::wstring name;
    bool refused;
  };
  const Case cases[] = {
      {L"README.TXT", false}, {L"A B.TXT", false},   {L"..TXT", false},     {L"CONFIG.SYS", false},
      {L"COM10", false},      {L"LPT10", false},     {L"CONSOLE", false},   {L"NULL.TXT", false},
      {L"\x5C55\x5F00.TXT", false},                  // 展开.TXT
      {L"", true},            {L".", true},          {L"..", true},         {L"A/B", true},
      {L"A\\B", true},        {L"C:X", true},        {L"CON", true},        {L"con", true},
      {L"PRN.TXT", true},     {L"AUX.", true},       {L"NUL.DAT", true},    {L"COM1", true},
      {L"com9.bin", true},    {L"LPT1", true},       {L"Lpt9.X", true},     {L"CON .TXT", true},
      {L"AB.", true},         {L"AB ", true},        {L"A<B", true},        {L"A>B", true},
      {L"A\"B", true},        {L"A|B", true},        {L"A?B", true},        {L"A*B", true},
      {L"A\x01" L"B", true},  {L"A\x1F", true},      {std::wstring(L"A\0B", 3), true},
      // COM0, LPT0, the console's own devices and COM or LPT with a
      // superscript digit are devices too, with any extension
      {L"COM0", true},        {L"lpt0.txt", true},   {L"CONIN$", true},     {L"conout$.log", true},
      {L"COM\u00B9", true},   {L"com\u00B2.a", true}, {L"LPT\u00B3.doc", true}, {L"COM\u00B4", false},
      {L"CONIN$X", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRefusedWindowsName(c.name), c.refused) << testing::PrintToString(utf16ToUtf8(c.name));
  }
}

TEST(WindowsAttributes, DosBitsAreTheFileAttributeBits) {
  struct Case {
    uint8_t dos;
    uint32_t windows;
  };
  const Case cases[] = {
      {0x00, 0x80},  // FILE_ATTRIBUTE_NORMAL: nothing set
      {0x01, 0x01}, {0x02, 0x02}, {0x04, 0x04}, {0x20, 0x20}, {0x27, 0x27},
      // Volume and directory bits are no attributes of a file written.
      {0x08, 0x80}, {0x10, 0x80}, {0x31, 0x21}, {0xFF, 0x27},
  };
  for (const Case& c : cases) EXPECT_EQ(windowsFileAttributes(c.dos), c.windows) << int(c.dos);
}

TEST(WindowsText, Utf8AndUtf16BothWays) {
  const std::string utf8 = "A\xC3\x9F\xE5\xB1\x95\xF0\x9F\x98\x80";  // Aß展😀
  const std::wstring utf16 = L"A\x00DF\x5C55\xD83D\xDE00";
  EXPECT_EQ(utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(utf16ToUtf8(utf16), utf8);
  // Bytes no table could map, overlong forms and surrogates in UTF-8 are
  // no characters; an unpaired surrogate in UTF-16 is none either.
  EXPECT_EQ(utf8ToUtf16("\x80" "A\xFF"), L"\xFFFD" L"A\xFFFD");
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), L"\xFFFD\xFFFD");
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), L"\xFFFD\xFFFD\xFFFD");
  EXPECT_EQ(utf8ToUtf16("\xE5\xB1"), L"\xFFFD\xFFFD");
  EXPECT_EQ(utf16ToUtf8(L"\xD800" L"A"), "\xEF\xBF\xBD" "A");
}

TEST(WindowsText, ConsoleGetsTheDosBytesAsUtf16) {
  // What WriteConsoleW is given for the program's texts: GB2312 Chinese,
  // CP437 English with its "ß" and "α", line ends as CR LF.
  const std::string chinese = "\xD5\xB9\xBF\xAA\xB8\xF7\xD6\xD6\n";  // 展开各种
  EXPECT_EQ(utf8ToUtf16(withCrLf(dosToHost(chinese, CodePage::Gbk, HostCharset::Utf8))),
            L"\x5C55\x5F00\x5404\x79CD\r\n");
  const std::string english = "1.5\xE1 Pro\n  6  HD-COPY 1.7\xE0\n\n";
  EXPECT_EQ(utf8ToUtf16(withCrLf(dosToHost(english, CodePage::Cp437, HostCharset::Utf8))),
            L"1.5\x00DF Pro\r\n  6  HD-COPY 1.7\x03B1\r\n\r\n");
  // A carriage return alone (blanking a line) stays one.
  EXPECT_EQ(withCrLf("\r  Press"), "\r  Press");
}

TEST(WindowsPaths, LongFormsOfDrivesAndShares) {
  EXPECT_EQ(longPathForm(L"C:\\OUT\\SUB"), L"\\\\?\\C:\\OUT\\SUB");
  EXPECT_EQ(longPathForm(L"\\\\server\\share\\DIR"), L"\\\\?\\UNC\\server\\share\\DIR");
  EXPECT_EQ(longPathForm(L"\\\\?\\D:\\X"), L"\\\\?\\D:\\X");
  EXPECT_EQ(shortPathForm(L"\\\\?\\C:\\OUT"), L"C:\\OUT");
  EXPECT_EQ(shortPathForm(L"\\\\?\\UNC\\server\\share"), L"\\\\server\\share");
  EXPECT_TRUE(isDisketteRoot(L"A:\\"));
  EXPECT_TRUE(isDisketteRoot(L"b:\\"));
  EXPECT_FALSE(isDisketteRoot(L"A:\\GAMES"));
  EXPECT_FALSE(isDisketteRoot(L"C:\\"));
  EXPECT_FALSE(isDisketteRoot(L"A:"));
}

TEST(WindowsPaths, AnEntryIsItselfOnlyBelowItsDirectory) {
  EXPECT_TRUE(isEntryOf(L"\\\\?\\C:\\OUT", L"README.TXT", L"\\\\?\\C:\\OUT\\readme.txt"));
  EXPECT_TRUE(isEntryOf(L"\\\\?\\C:\\", L"A", L"\\\\?\\C:\\A"));
  // Where a link was resolved, the entry's path is somewhere else.
  EXPECT_FALSE(isEntryOf(L"\\\\?\\C:\\OUT", L"A.TXT", L"\\\\?\\C:\\SECRET.TXT"));
  EXPECT_FALSE(isEntryOf(L"\\\\?\\C:\\OUT", L"A.TXT", L"\\\\?\\C:\\OUT\\SUB\\A.TXT"));
  EXPECT_FALSE(isEntryOf(L"\\\\?\\C:\\OUT", L"A.TXT", L""));
}

}  // namespace
}  // namespace flopex
