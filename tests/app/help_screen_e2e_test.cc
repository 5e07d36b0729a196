// The banner and help screen, byte for byte, in both languages and in the
// C and UTF-8 locales.

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_encoding.h"

namespace flopex::testing {
namespace {

// Kept in UTF-8 and compared byte for byte, so spelling, column padding and blank lines are all
// part of the expectation. The text stops after the last option line because on a terminal the
// pause prompt comes between it and the format heading.
const std::string kEnglishScreen =
    "FLOPEX Version 1.5ß Pro, expand all floppy disk image files tools\n"
    "         Compile Date:1995- 7- 7\n"
    "\n"
    "  [Usage]       FLOPEX Filename [target dir] [/OPTION | -OPTION]\n"
    "\n"
    "\n"
    "                /?,/H                      Help!\n"
    "                /C                         Use chinese message\n"
    "                /E                         Use english message\n"
    "                /Fn                        expand image use format N\n"
    "                /G                         Ignore error\n"
    "                /I                         DIR IMAGE\n"
    "                /Lnnnn                     expand image use head size nnnn\n"
    "                /M                         expand file to mutli-directory\n"
    "                /N                         Only expand new files\n"
    "                /O                         overwrite previously existing files\n"
    "                /P                         Pause when expand a image\n"
    "                /V                         set target diskette volume\n"
    "                /R                         convert image to a raw .IMA file\n"
    "                /W                         use Windows long file names\n"
    "                /U                         recover deleted files\n"
    "                /Knnn                      read names in code page nnn\n";

// Not a line-by-line twin of the English screen: here two blank lines stand before the usage line
// and one after it, /Lnnnn comes before /I, and the /I line ends in a space. Bringing the two into
// line would break the comparison.
const std::string kChineseScreen =
    "FLOPEX 版本 1.5ß Pro, 展开各种磁盘映象文件的最佳工具软件\n"
    "此版本软件编译时间为：1995- 7- 7\n"
    "\n"
    "\n"
    "  [格式]        FLOPEX 文件名 [展开目录] [/设置 | -设置]\n"
    "\n"
    "                /?,/H                      显示帮助信息\n"
    "                /C                         强制中文信息显示\n"
    "                /E                         强制英文信息显示\n"
    "                /Fn                        强制使用第n种文件格式展开\n"
    "                /G                         忽略错误，强行展开IMAGE文件\n"
    "                /Lnnnn                     展开头偏移为十六进制nnnn的文件\n"
    "                /I                         列出IMAGE文件中的目录 \n"
    "                /M                         多个文件以各自的文件名为目录展开\n"
    "                /N                         仅展开新文件\n"
    "                /O                         覆盖展开目录中已存在文件\n"
    "                /P                         展开一个IMAGE后暂停\n"
    "                /V                         修改目标盘卷标\n"
    "                /R                         转换为标准IMA映象文件\n"
    "                /W                         使用Windows长文件名\n"
    "                /U                         恢复已删除的文件\n"
    "                /Knnn                      按代码页nnn读文件名\n";

// The headings are separate from the screens so that the terminal test can put the pause prompt in
// front of them.
const std::string kEnglishFormats = "  IMAGE Format code(more message see FLOPEX.DOC):\n";
const std::string kChineseFormats = "  IMAGE文件格式内部代码(详见FLOPEX.DOC)：\n";
// Shared by both languages. Its only character outside ASCII is the α of format 6, which dosScreen
// turns into the single byte E0h.
const std::string kFormatTable =
    "                1  DUP 3.0         8  DEC DISKIMAG\n"
    "                2  DISKDUPE        9  DISK CLONER\n"
    "                3  HD-COPY 1.7x    10 Sab Diskette\n"
    "                4  QCOPY Pro       11 DEC DUPDISK\n"
    "                5  COPYQM          12 PCSS COPYEZ\n"
    "                6  HD-COPY 1.7α    13 SWDI 3.3\n"
    "                7  Disk Image      16 TeleDisk\n"
    "                                   17 ImageDisk\n";

std::string utf8Screen(bool chinese) {
  return chinese ? kChineseScreen + kChineseFormats + kFormatTable
                 : kEnglishScreen + kEnglishFormats + kFormatTable;
}

// The DOS bytes: the program's Chinese texts in GB2312, and the version
// text and format table (code page 437, "ß" and "α") as they stand.
std::string dosScreen(bool chinese) {
  // Starts from the UTF-8 text, so both encodings are checked against the same wording and a
  // changed text needs editing in one place only.
  std::string screen = utf8Screen(chinese);
  const std::string beta = "ß", alpha = "α";
  std::string out;
  // The loop header has no increment: each branch moves i past the bytes it has used.
  for (size_t i = 0; i < screen.size();) {
    // ß is the two bytes C3h 9Fh in UTF-8 and one byte, E1h, in code page 437. It is handled
    // before the Chinese conversion because it must come out as the code page 437 byte in the
    // Chinese screen too.
    if (screen.compare(i, beta.size(), beta) == 0) {
      out += '\xE1';
      i += beta.size();
    } else if (screen.compare(i, alpha.size(), alpha) == 0) {
      out += '\xE0';
      i += alpha.size();
    } else {
      // The piece runs up to the next possible ß or α. In the English screen the first piece is
      // the 18 bytes "FLOPEX Version 1.5", then ß takes bytes 18 and 19, and the next piece starts
      // at 20. The Chinese characters used here are three-byte sequences starting at E3h or above,
      // with later bytes below C0h, so a cut never falls inside one.
      size_t next = screen.find_first_of("\xC3\xCE", i);  // lead bytes of ß and α
      if (next == std::string::npos) next = screen.size();
      // A C3h or CEh that starts some other character would give an empty piece and leave i where
      // it is, so at least one byte is taken to keep the loop moving.
      if (next == i) next = i + 1;
      const std::string piece = screen.substr(i, next - i);
      out += chinese ? gb2312(piece) : piece;
      i = next;
    }
  }
  return out;
}

// One run: its arguments, one NAME=value setting for the environment, and the language the screen
// must appear in.
struct HelpCase {
  std::vector<std::string> args;
  std::string locale;
  bool chinese;
};

// Language and encoding are checked as separate choices: /C or /E overrides the language of the
// locale, while the encoding still follows the locale. With /E under zh_CN.UTF-8 the English
// screen is expected, its ß still as C3h 9Fh.
TEST(HelpScreenTest, ExactBytesInBothLanguagesAndLocales) {
  if (!flopexBinaryExists()) GTEST_SKIP() << "flopex not built";
  TempDir dir;
  const HelpCase cases[] = {
      {{}, "LANG=C", false},
      {{"/G"}, "LANG=C", false},  // only options
      {{"/?"}, "LANG=C", false},
      {{"-h"}, "LANG=C", false},
      {{"DISK1.IMG", "/H"}, "LANG=C", false},  // help even with an image name
      {{"/C"}, "LANG=C", true},
      {{"/E", "/C"}, "LANG=C", true},
      {{"/C", "/E"}, "LANG=C", true},
      {{}, "LANG=zh_CN.UTF-8", true},  // Chinese and UTF-8 even where not installed
      {{"/H", "/E"}, "LANG=zh_CN.UTF-8", false},
      {{"/C"}, "LC_ALL=C.UTF-8", true},
  };
  for (const HelpCase& c : cases) {
    // The Windows program takes its language from the UI language, not
    // from a locale that Wine may not have installed.
    const bool languageChosen = std::find(c.args.begin(), c.args.end(), "/C") != c.args.end() ||
                                std::find(c.args.begin(), c.args.end(), "/E") != c.args.end();
    // Leaves out just the case that expects Chinese from the locale alone; those with /C or /E run
    // on Windows as well.
    if (testingWindowsProgram() && c.chinese && !languageChosen) continue;
    const RunResult result = runFlopex(c.args, dir.path(), {c.locale});
    // Redirected, the Windows program writes its DOS bytes in any locale.
    const bool utf8 = c.locale.find("UTF-8") != std::string::npos && !testingWindowsProgram();
    const std::string expected = utf8 ? utf8Screen(c.chinese) : dosScreen(c.chinese);
    EXPECT_EQ(result.exitCode, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.output, expected) << ::testing::PrintToString(c.args) << " " << c.locale;
  }
}

// Under C.UTF-8 the screen is English in UTF-8. The prompt has to appear once, between the option
// lines and the format heading.
TEST(HelpScreenTest, PausesOnATerminalAfterTheOptionLines) {
  if (!flopexBinaryExists()) GTEST_SKIP() << "flopex not built";
  TempDir dir;
  const RunResult result = runFlopexOnPty({}, dir.path(), {"LANG=C.UTF-8"},
                                          {{"Press any key to continue...", "x"}});
  EXPECT_EQ(result.exitCode, 1);
  // After the key the cursor returns to column one and ESC [ K erases to the end of the line, so
  // the format heading overwrites the prompt's line.
  const std::string pause = "  Press any key to continue...\r\x1b[K";
  EXPECT_EQ(result.output, kEnglishScreen + pause + kEnglishFormats + kFormatTable);
}

// Comparing the whole output shows that no prompt slipped in, although /P asks for pauses.
TEST(HelpScreenTest, NoPauseWhenRedirectedEvenWithP) {
  if (!flopexBinaryExists()) GTEST_SKIP() << "flopex not built";
  TempDir dir;
  const RunResult result = runFlopex({"/?", "/P"}, dir.path(), {"LANG=C.UTF-8"});
  EXPECT_EQ(result.output, testingWindowsProgram() ? dosScreen(false) : utf8Screen(false));
}

}  // namespace
}  // namespace flopex::testing
