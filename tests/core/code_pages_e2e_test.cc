// /Knnn end to end: diskettes whose names are written in each DOS code page
// the program knows, expanded and listed by the built program, with the
// names Python's codecs read in the same bytes as the reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_encoding.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kUtf8 = {"LANG=C.UTF-8"};

// One name of a diskette: its page and the bytes of its two fields, unpadded.
struct DosName {
  unsigned page;
  std::string name;
  std::string extension;
};

// The 11 bytes of the name and extension fields, blank-padded.
std::string fields(const DosName& n) {
  return n.name + std::string(8 - n.name.size(), ' ') + n.extension +
         std::string(3 - n.extension.size(), ' ');
}

// Each name as Python's codec of its page reads it, in UTF-8, with the dot
// between the fields where there is an extension. Empty when Python cannot
// be run or refuses a name.
std::vector<std::string> decodedByPython(const std::vector<DosName>& names, const fs::path& scratch) {
  std::string lines;
  const auto hexOf = [](const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
      out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
      out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
  };
  for (const DosName& n : names) {
    lines += std::to_string(n.page) + " " + hexOf(n.name) + " " + hexOf(n.extension) + "\n";
  }
  const fs::path file = scratch / "names.txt";
  writeFile(file, std::vector<uint8_t>(lines.begin(), lines.end()));
  const char* decode = R"(import sys
out = []
for line in open(sys.argv[1]):
    page, name, ext = (line.rstrip("\n").split(" ") + [""])[:3]
    codec = "gbk" if page == "936" else "cp" + page
    text = bytes.fromhex(name).decode(codec)
    if ext:
        text += "." + bytes.fromhex(ext).decode(codec)
    out.append(text)
sys.stdout.buffer.write(("\n".join(out) + "\n").encode())
)";
  const RunResult run = runHostTool({"python3", "-c", decode, file.string()});
  if (run.exitCode != 0) return {};
  std::vector<std::string> decoded;
  size_t start = 0;
  for (size_t end = run.output.find('\n'); end != std::string::npos; end = run.output.find('\n', start)) {
    decoded.push_back(run.output.substr(start, end - start));
    start = end + 1;
  }
  return decoded;
}

// A Chinese message as the program prints it: in UTF-8 in a UTF-8 locale,
// as its GB2312 bytes where a Windows console is redirected.
std::string chineseOutput(const std::string& utf8) {
  return testingWindowsProgram() ? gb2312(utf8) : utf8;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every path below a directory, relative to it, "/"-separated, in byte order.
std::set<std::string> treeOf(const fs::path& dir) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    paths.insert(fs::relative(entry.path(), dir).generic_string());
  }
  return paths;
}

// A diskette with a file in the root (FILE1.TXT), a directory (DIR1) and a
// file in it (DIR1/FILE2.TXT), each then renamed to the bytes given.
std::vector<uint8_t> disketteNamed(const DosName& rootFile, const DosName& directory,
                                   const DosName& innerFile, const fs::path& work) {
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.directories = {"DIR1"};
  layout.files = {{"FILE1.TXT", "in the root"}, {"DIR1/FILE2.TXT", "in the directory"}};
  std::vector<uint8_t> image = buildFatImage(layout, work);
  if (image.empty()) return image;
  const size_t root = entryOffset(image, "FILE1.TXT");
  const size_t inner = entryOffset(image, "DIR1/FILE2.TXT");
  const size_t dir = entryOffset(image, "DIR1");
  setEntryName(image, root, fields(rootFile));
  setEntryName(image, inner, fields(innerFile));
  setEntryName(image, dir, fields(directory));
  return image;
}

class CodePagesEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
    if (findHostTool("python3").empty()) GTEST_SKIP() << "python3 missing";
  }
};

// Three names in each page: a file in the root, a directory and a file in
// it; in 932 and 950 their trail bytes are 5Ch (表 95h 5Ch, ソ 83h 5Ch, 能
// 94h 5Ch, 許 B3h 5Ch, 功 A5h 5Ch), which is no separator there.
struct PageNames {
  unsigned page;
  std::string rootName, rootExtension, directory, innerName, innerExtension;
};
const PageNames kPageNames[] = {
    {437, "F\x9AR", "TXT", "\x80" "AVA", "NA\x8BVE", "DOC"},                    // FÜR ÇAVA NAïVE
    {737, "\x80\x8A\x94\x80", "\x92\x95\x92", "\x81\x86\x92\x80", "\x82\x80\x8B\x8B\x80", "\x97"},  // ΑΛΦΑ.ΤΧΤ ΒΗΤΑ ΓΑΜΜΑ.Ω
    {850, "\xB7\x90\xD7\xE5\x9A", "TXT", "\xB6GE", "\xA5O\xA5O", "\x9D"},        // ÀÉÎÕÜ ÂGE ÑOÑO.Ø
    {852, "\x9D\xE0" "D\x8D", "TXT", "\xBD\xE0\x9DW", "\xAC" "E\xE6K\xED", "\xFC"},  // ŁÓDŹ ŻÓŁW ČEŠKÝ.Ř
    {855, "\xEA\xE8\xC7", "TXT", "\x81\xA1\xC7", "\x91\xE8\xA3\xA1\xEC", "\x9B"},  // ЖУК ЂАК ЉУБАВ.Џ
    {857, "\x98\x9E\xA6\x9A", "TXT", "\x80\x98\x80" "EK", "\xA6\x99L", "\x9E"},    // İŞĞÜ ÇİÇEK ĞÖL.Ş
    {860, "\x8E\x99\x80", "TXT", "M\x8E" "E", "\x9F" "CULOS", "\x89"},             // ÃÕÇ MÃE ÓCULOS.Ê
    {861, "\x8D\x8B\x92", "TXT", "\x97SA", "\x99RN", "\x8D"},                      // ÞÐÆ ÝSA ÖRN.Þ
    {862, "\x99\x8C\x85\x8D", "TXT", "\x9A\x89\x97\x89\x84", "\x97\x85\x81\x95", "\x80"},  // שלום תיקיה קובץ.א
    {863, "\x91\x92\x94", "TXT", "\xA8LE", "\x80\x8E", "\x9E"},                    // ÈÊË ÎLE ÇÀ.Û
    {865, "\x9D\x92\x8F", "TXT", "BL\x8F", "\x92\x9D", "\x8F"},                    // ØÆÅ BLÅ ÆØ.Å
    {866, "\x94\x80\x89\x8B", "TXT", "\x8F\x80\x8F\x8A\x80", "\x84\x80\x8D\x8D\x9B\x85", "\x9F"},  // ФАЙЛ ПАПКА ДАННЫЕ.Я
    {869, "\xD5\xB7\xA8\xA6\xA4", "TXT", "\xA7\xA8\xB6\xD0\xA4", "\xD4\xAD", "\xBD"},  // ΩΜΕΓΑ ΔΕΛΤΑ ΨΙ.Ξ
    {874, "\xE4\xB7\xC2", "TXT", "\xC0\xD2\xC9\xD2", "\xA2\xE9\xCD\xC1\xD9\xC5", "\xA1"},  // ไทย ภาษา ข้อมูล.ก
    {932, "\x83\x5C\x83\x74\x83\x67", "\x95\x5C", "\x94\x5C\x97\xCD", "\x95\x5C\x8E\xA6", "\x93\xFA"},  // ソフト.表 能力 表示.日
    {936, "\xD6\xD0\xCE\xC4", "TXT", "\xC4\xBF\xC2\xBC", "\xCE\xC4\xBC\xFE\xC3\xFB", "\xB5\xB5"},  // 中文 目录 文件名.档
    {949, "\xC7\xD1\xB1\xDB", "TXT", "\xC0\xDA\xB7\xE1", "\xC6\xC4\xC0\xCF", "\xB1\xDB"},  // 한글 자료 파일.글
    {950, "\xB3\x5C\xA5\x69", "TXT", "\xA5\x5C\xAF\xE0", "\xC0\xC9\xAE\xD7", "\xAA\xED"},  // 許可 功能 檔案.表
};

TEST_F(CodePagesEndToEndTest, NamesOfEveryPageAsPythonReadsThem) {
  for (const PageNames& p : kPageNames) {
    SCOPED_TRACE(p.page);
    TempDir dir;
    const DosName root{p.page, p.rootName, p.rootExtension};
    const DosName directory{p.page, p.directory, ""};
    const DosName inner{p.page, p.innerName, p.innerExtension};
    const std::vector<std::string> expected = decodedByPython({root, directory, inner}, dir.path());
    ASSERT_EQ(expected.size(), 3u);
    writeFile(dir.path() / "PAGE.IMG", disketteNamed(root, directory, inner, dir.path()));
    const std::string page = "/K" + std::to_string(p.page);
    const RunResult result = runFlopex({"PAGE.IMG", "OUT", page}, dir.path(), kUtf8);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(kOk), std::string::npos) << result.output;
    const std::set<std::string> wanted = {expected[0], expected[1], expected[1] + "/" + expected[2]};
    EXPECT_EQ(treeOf(dir.path() / "OUT"), wanted);
    EXPECT_EQ(readText(dir.path() / "OUT" / expected[0]), "in the root");
    EXPECT_EQ(readText(dir.path() / "OUT" / expected[1] / expected[2]), "in the directory");
  }
}

// The message language stays as it is: /K936 with English messages, /K866
// with Chinese ones.
TEST_F(CodePagesEndToEndTest, ThePageIsNotTheLanguage) {
  TempDir dir;
  const DosName root{866, "\x94\x80\x89\x8B", "TXT"};
  const DosName directory{936, "\xC4\xBF\xC2\xBC", ""};
  const DosName inner{936, "\xCE\xC4", ""};
  writeFile(dir.path() / "MIXED.IMG", disketteNamed(root, directory, inner, dir.path()));
  const RunResult english = runFlopex({"MIXED.IMG", "EN", "/K936", "/E"}, dir.path(), kUtf8);
  EXPECT_NE(english.output.find(kOk), std::string::npos) << english.output;
  EXPECT_TRUE(fs::exists(dir.path() / "EN" / "目录" / "文"));
  const RunResult chinese = runFlopex({"MIXED.IMG", "ZH", "/K866", "/C"}, dir.path(), kUtf8);
  EXPECT_NE(chinese.output.find(chineseOutput("  成功展开IMAGE文件.")), std::string::npos) << chinese.output;
  EXPECT_TRUE(fs::exists(dir.path() / "ZH" / "ФАЙЛ.TXT"));
}

// An unknown or missing number ends the run before any image is read.
TEST_F(CodePagesEndToEndTest, UnknownPageInBothLanguages) {
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", buildFatImage(standardLayout(720), dir.path()));
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"/K1252", "/E"}, "  Sorry, code page 1252 is not known.\n"},
      {{"/K", "/E"}, "  Sorry, code page  is not known.\n"},
      {{"-k86x", "/E"}, "  Sorry, code page 86x is not known.\n"},
      {{"/K1252", "/C"}, chineseOutput("  对不起, 不支持代码页1252.\n")},
      {{"/Kabc", "/C"}, chineseOutput("  对不起, 不支持代码页abc.\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"DISK.IMG", "OUT"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = runFlopex(args, dir.path(), kUtf8);
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_GE(result.output.size(), c.message.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - c.message.size()), c.message) << result.output;
    EXPECT_EQ(result.output.find("Image file:"), std::string::npos) << "no image is read";
    EXPECT_EQ(treeOf(dir.path()), std::set<std::string>{"DISK.IMG"}) << "nothing is written";
  }
}

// In 866 E5h is the letter х: a name that begins with it is stored with 05h
// in its place, and is listed and written with its х.
TEST_F(CodePagesEndToEndTest, E5hIsAFirstLetterIn866) {
  TempDir dir;
  const DosName root{866, "\x05\xAB\xA5\xA1", "TXT"};   // хлеб, as stored
  const DosName directory{866, "\x05\xAE\xA4", ""};      // ход
  const DosName inner{866, "\x05\xA8\xAC", ""};          // хим
  writeFile(dir.path() / "RU.IMG", disketteNamed(root, directory, inner, dir.path()));
  const RunResult expanded = runFlopex({"RU.IMG", "OUT", "/K866"}, dir.path(), kUtf8);
  EXPECT_NE(expanded.output.find(kOk), std::string::npos) << expanded.output;
  EXPECT_EQ(treeOf(dir.path() / "OUT"), (std::set<std::string>{"хлеб.TXT", "ход", "ход/хим"}));
  if (testingWindowsProgram()) return;  // a redirected Windows console gets DOS bytes
  const RunResult listed = runFlopex({"RU.IMG", "/I", "/K866"}, dir.path(), kUtf8);
  EXPECT_NE(listed.output.find("      хлеб     TXT"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("      ход              <DIR>     02-29-1996   10:20:30\n"), std::string::npos) << listed.output;
}

// The listing shows each field in the page; a lead byte that ends a field
// (here 95h, the first byte of 表) has no character: "?" on the screen, and
// on disk the raw byte (a UTF-8 name cannot hold it) or U+FFFD on Windows.
// The overwrite question names the file in its page too.
TEST_F(CodePagesEndToEndTest, ListingQuestionAndALeadByteThatEndsAField) {
  TempDir dir;
  const DosName root{932, "ABCDEFG\x95", "TXT"};
  const DosName directory{932, "\x94\x5C\x97\xCD", ""};              // 能力
  const DosName inner{932, "\x83\x5C\x83\x74\x83\x67", "\x95\x5C"};  // ソフト.表
  writeFile(dir.path() / "JP.IMG", disketteNamed(root, directory, inner, dir.path()));
  const RunResult expanded = runFlopex({"JP.IMG", "OUT", "/K932"}, dir.path(), kUtf8);
  EXPECT_NE(expanded.output.find(kOk), std::string::npos) << expanded.output;
  const std::string lone = testingWindowsProgram() ? "\xEF\xBF\xBD" : "\x95";
  EXPECT_EQ(treeOf(dir.path() / "OUT"),
            (std::set<std::string>{"ABCDEFG" + lone + ".TXT", "能力", "能力/ソフト.表"}));
  if (testingWindowsProgram()) return;  // a redirected Windows console gets DOS bytes

  const RunResult listed = runFlopex({"JP.IMG", "/I", "/K932"}, dir.path(), kUtf8);
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.output.find("      ABCDEFG? TXT        11     07-07-1995   12:00:00\n"), std::string::npos)
      << listed.output;
  EXPECT_NE(listed.output.find("      能力             <DIR>     02-29-1996   10:20:30\n"), std::string::npos) << listed.output;

  // Without a terminal the answer is No, and the file keeps its bytes.
  writeFile(dir.path() / "OUT" / "能力" / "ソフト.表", {'o', 'l', 'd'});
  const RunResult asked = runFlopex({"JP.IMG", "OUT", "/K932"}, dir.path(), kUtf8);
  EXPECT_NE(asked.output.find("  Warning! ソフト  .表  already exists. Overwrite (Yes/No/All)?n\n"),
            std::string::npos)
      << asked.output;
  EXPECT_EQ(readText(dir.path() / "OUT" / "能力" / "ソフト.表"), "old");
}

// Where the host keeps DOS bytes (the C locale) and in a GBK locale, a
// trail byte 5Ch is part of its character there too: the names are made,
// as the DOS bytes or as GBK's bytes of the same characters.
TEST_F(CodePagesEndToEndTest, TrailBytesIn5ChInCAndGbkLocales) {
  if (testingWindowsProgram()) GTEST_SKIP() << "Windows names are UTF-16 in every locale";
  TempDir dir;
  const DosName root{950, "\xB3\x5C\xA5\x69", "TXT"};   // 許可
  const DosName directory{950, "\xA5\x5C\xAF\xE0", ""};  // 功能
  const DosName inner{950, "\xA5\x5C", "\xB3\x5C"};       // 功.許
  writeFile(dir.path() / "TW.IMG", disketteNamed(root, directory, inner, dir.path()));
  const RunResult raw = runFlopex({"TW.IMG", "RAW", "/K950"}, dir.path(), {"LANG=C"});
  EXPECT_NE(raw.output.find(kOk), std::string::npos) << raw.output;
  EXPECT_EQ(treeOf(dir.path() / "RAW"),
            (std::set<std::string>{"\xB3\x5C\xA5\x69.TXT", "\xA5\x5C\xAF\xE0",
                                   "\xA5\x5C\xAF\xE0/\xA5\x5C.\xB3\x5C"}));
  // 許 is D453h in GBK, 可 BFC9h, 功 B9A6h, 能 C4DCh.
  const RunResult gbk = runFlopex({"TW.IMG", "GBK", "/K950"}, dir.path(), {"LANG=zh_CN.GBK"});
  EXPECT_EQ(gbk.exitCode, 0);
  EXPECT_EQ(treeOf(dir.path() / "GBK"),
            (std::set<std::string>{"\xD4\x53\xBF\xC9.TXT", "\xB9\xA6\xC4\xDC",
                                   "\xB9\xA6\xC4\xDC/\xB9\xA6.\xD4\x53"}));
}

// The volume label goes into DISKVOL.TXT with its own bytes, whatever the
// page; the listing shows its two fields in the page, as for any entry.
TEST_F(CodePagesEndToEndTest, TheLabelKeepsItsBytes) {
  TempDir dir;
  FatImageLayout layout;
  layout.kilobytes = 720;
  layout.label = "PLACEHOLDER";
  layout.files = {{"A.TXT", "a"}};
  std::vector<uint8_t> image = buildFatImage(layout, dir.path());
  ASSERT_FALSE(image.empty());
  const std::string label = "\x83\x5C\x83\x74\x83\x67\x95\x5C\x8E\xA6 ";  // ソフト表示
  const size_t root = fatLayout(image).rootOffset;
  const std::string placeholder = "PLACEHOLDER";
  const auto at = std::search(image.begin() + static_cast<long>(root), image.end(), placeholder.begin(),
                              placeholder.end());
  ASSERT_NE(at, image.end());
  std::copy(label.begin(), label.end(), at);
  writeFile(dir.path() / "LABEL.IMG", image);
  const RunResult result = runFlopex({"LABEL.IMG", "OUT", "/K932"}, dir.path(), kUtf8);
  EXPECT_NE(result.output.find(kOk), std::string::npos) << result.output;
  EXPECT_EQ(readText(dir.path() / "OUT" / "DISKVOL.TXT"), "Disk Vol:\r\n    " + label + "\r\n");
  if (testingWindowsProgram()) return;  // a redirected Windows console gets DOS bytes
  const RunResult listed = runFlopex({"LABEL.IMG", "/I", "/K932"}, dir.path(), kUtf8);
  EXPECT_NE(listed.output.find("      ソフト表 示      <VOL>"), std::string::npos) << listed.output;
}

// Existing files are found ignoring the case of a-z, but a trail byte is
// no letter: フ (83h 74h) is not サ (83h 54h) in a C locale, nor 詓 (D4h
// 73h) 許 (D4h 53h) in a GBK one, so the file there keeps its bytes and the
// diskette's file is written beside it.
TEST_F(CodePagesEndToEndTest, ATrailByteIsNoLetterToFold) {
  if (testingWindowsProgram()) GTEST_SKIP() << "Windows finds names by itself";
  struct Case {
    std::vector<std::string> options;
    std::string locale;
    DosName onDiskette;
    std::string onHost;
  };
  const Case cases[] = {
      {{"/K932"}, "LANG=C", {932, "\x83\x74", "TXT"}, "\x83\x54.TXT"},
      {{"/C"}, "LANG=zh_CN.GBK", {936, "\xD4\x73", "TXT"}, "\xD4\x53.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    const DosName directory{437, "DIR1", ""};
    const DosName inner{437, "FILE2", "TXT"};
    writeFile(dir.path() / "FOLD.IMG", disketteNamed(c.onDiskette, directory, inner, dir.path()));
    writeFile(dir.path() / "OUT" / c.onHost, {'o', 'l', 'd'});
    std::vector<std::string> args = {"FOLD.IMG", "OUT", "/O"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = runFlopex(args, dir.path(), {c.locale});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readText(dir.path() / "OUT" / c.onHost), "old");
    const std::string written = c.onDiskette.name + "." + c.onDiskette.extension;
    EXPECT_EQ(readText(dir.path() / "OUT" / written), "in the root");
  }
}

}  // namespace
}  // namespace flopex::testing
