// /W end to end: diskettes that mcopy wrote with long names, expanded by the
// built program, compared with what mcopy -s -m extracts; the same diskette
// in every container; hostile long names; the listing and the question.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#include "tests/support/compressed_writers.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/long_name_image.h"
#include "tests/support/reordered_writers.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::vector<std::string> kUtf8 = {"LANG=C.UTF-8"};

bool available() { return fatToolsAvailable() && flopexBinaryExists(); }

std::string pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Names that test every rule of the long-name entries: case, blanks, dots,
// 13 and 26 characters (one and two whole fragments), 255 characters,
// accents and Chinese, a dot-file, names in subdirectories, a name that
// fits 8.3 in lower case (case flags, no long name) and one in upper case.
std::vector<HostFile> richTree() {
  const time_t t = localTime(2001, 9, 8, 7, 6, 4);
  return {
      {"Mixed Case.Txt", "mixed", t},
      {"name with blanks.doc", "blanks", t + 2},
      {"several.dots.in.name.tar.gz", pattern(3000, 1), t + 4},
      {"Thirteen.1234", "13", t + 6},
      {"TwentySix_characters.12345", "26", t + 8},
      {std::string(251, 'L') + ".txt", "255", t + 10},
      {"Caf\xC3\xA9 cr\xC3\xA8me.txt", "accents", t + 12},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xBB\xB6\xE5\x90\x8D.txt", "chinese", t + 14},
      {".dotfile", "dot", t + 16},
      {"readme.txt", "lower", t + 18},
      {"UPPER.TXT", "upper", t + 20},
      {"Big data file.bin", pattern(70000, 2), t + 22},
      {"Sub Folder/Inner File.txt", "inner", t + 24},
      {"Sub Folder/mixed.Ext", "ext", t + 26},
      {"Sub Folder/deeper dir/x.y.z", "deep", t + 28},
      {"Sub Folder/deeper dir/" + std::string(40, 'q') + " end", "forty", t + 30},
  };
}

struct Diskette {
  TempDir work;
  Bytes raw;
  fs::path expected;
};

// The rich tree on a diskette, and mcopy's extraction of it.
void makeDiskette(Diskette& d, const std::vector<HostFile>& files = richTree()) {
  writeHostTree(files, d.work.path() / "SRC");
  d.raw = buildLongNameImage(d.work.path() / "SRC", d.work.path());
  ASSERT_FALSE(d.raw.empty());
  writeFile(d.work.path() / "RAW.IMG", d.raw);
  d.expected = d.work.path() / "EXPECTED";
  extractWithLongNames(d.work.path() / "RAW.IMG", d.expected);
}

bool hasLine(const std::string& output, const std::string& line) {
  return output.find("\n" + line + "\n") != std::string::npos;
}

TEST(LongNamesEndToEndTest, ExpandsWithTheNamesMcopyExtracts) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  Diskette d;
  makeDiskette(d);
  // mcopy did write long names (and the tree is what the source was).
  ASSERT_TRUE(fs::exists(d.expected / "Sub Folder" / "deeper dir" / "x.y.z"));
  EXPECT_EQ(compareTrees(d.work.path() / "SRC", d.expected, true), "");
  const RunResult run = runFlopex({"RAW.IMG", "OUT", "/W"}, d.work.path(), kUtf8);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(hasLine(run.output, "  Expand image file success.")) << run.output;
  EXPECT_EQ(compareTrees(d.expected, d.work.path() / "OUT", true), "");
}

TEST(LongNamesEndToEndTest, WithoutWTheShortNamesStay) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  Diskette d;
  makeDiskette(d, {{"Meeting notes.doc", "m", localTime(2001, 1, 1, 1, 1, 2)},
                   {"readme.txt", "r", localTime(2001, 1, 1, 1, 1, 2)}});
  const RunResult run = runFlopex({"RAW.IMG", "OUT"}, d.work.path(), kUtf8);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d.work.path() / "OUT"))
    names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"MEETIN~1.DOC", "README.TXT"}));
}

// In a GBK or GB2312 locale a long name is written in GBK where each of its
// characters has a GBK pair; one that lacks a pair keeps the 8.3 name. A
// GB18030 locale writes such a character in GB18030's own code: four bytes,
// or two where GB18030 has a pair that GBK's table lacks (the euro sign).
TEST(LongNamesEndToEndTest, ChineseLocalesWriteGbkOrGb18030Names) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  const time_t t = localTime(2004, 4, 4, 4, 4, 4);
  Diskette d;
  makeDiskette(d, {{"\xE4\xB8\xAD\xE6\x96\x87 file.txt", "cjk", t},
                   {"\xC5\x90 letter.txt", "o", t},
                   {"\xE2\x82\xAC report.txt", "euro", t}});
  const RootLongName letter = findRootLongName(d.raw, u"\u0150 letter.txt");
  const RootLongName euro = findRootLongName(d.raw, u"\u20ac report.txt");
  ASSERT_TRUE(letter.found);
  ASSERT_TRUE(euro.found);
  const struct {
    const char* locale;
    std::set<std::string> lackingNames;
  } cases[] = {
      {"LANG=zh_CN.GBK", {letter.shortName, euro.shortName}},
      {"LANG=zh_CN.GB2312", {letter.shortName, euro.shortName}},
      // as Python's gb18030 writes U+0150 and U+20AC
      {"LANG=zh_CN.GB18030", {"\x81\x30\x93\x31 letter.txt", "\xA2\xE3 report.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    fs::remove_all(d.work.path() / "OUT");
    const RunResult run = runFlopex({"RAW.IMG", "OUT", "/W"}, d.work.path(), {c.locale});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d.work.path() / "OUT"))
      names.insert(e.path().filename());
    std::set<std::string> expected = c.lackingNames;
    expected.insert("\xD6\xD0\xCE\xC4 file.txt");
    EXPECT_EQ(names, expected);
  }
}

// The same diskette in each container the program reads gives the same tree.
struct Container {
  const char* what;
  const char* file;
  std::function<Bytes(const Bytes&)> wrap;
  std::vector<std::string> options;
};

TEST(LongNamesEndToEndTest, EveryContainerGivesTheSameTree) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  Diskette d;
  makeDiskette(d);
  const auto withHeader = [](const Bytes& raw) {
    Bytes file(0x200 + raw.size(), 0x5A);
    std::copy(raw.begin(), raw.end(), file.begin() + 0x200);
    return file;
  };
  const Container containers[] = {
      {"plain", "DISK.IMG", [](const Bytes& raw) { return raw; }, {}},
      {"plain behind a header", "DISK.DAT", withHeader, {"/L200"}},
      {"DUP", "DISK.IMG", [](const Bytes& raw) { return writeDupImage(raw); }, {}},
      {"DISKDUPE", "DISK.DDI", [](const Bytes& raw) { return writeDiskdupeImage(raw); }, {}},
      {"QCOPY", "DISK.BUF", [](const Bytes& raw) { return writeQcopyImage(raw); }, {}},
      {"HD-COPY 1.7x",
       "DISK.IMG",
       [](const Bytes& raw) { return writeHdCopy(raw, HdCopyVersion::V17x, 18); },
       {}},
      {"HD-COPY 1.7alpha",
       "DISK.IMG",
       [](const Bytes& raw) { return writeHdCopy(raw, HdCopyVersion::V17Alpha, 18); },
       {}},
      {"COPYQM", "DISK.IMG", [](const Bytes& raw) { return writeCopyqm(raw); }, {}},
  };
  for (const Container& c : containers) {
    SCOPED_TRACE(c.what);
    TempDir run;
    writeFile(run.path() / c.file, c.wrap(d.raw));
    std::vector<std::string> args{c.file, "OUT", "/W"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = runFlopex(args, run.path(), kUtf8);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(hasLine(result.output, "  Expand image file success.")) << result.output;
    EXPECT_EQ(compareTrees(d.expected, run.path() / "OUT", true), "");
  }
}

// Long names that must not be used: each file comes out under its 8.3 name
// with its bytes, and nothing is written outside the target.
TEST(LongNamesEndToEndTest, HostileLongNamesFallBackToTheShortName) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  const time_t t = localTime(2002, 2, 2, 2, 2, 2);
  struct Hostile {
    std::string original;  // the long name mcopy wrote
    std::function<void(Bytes&, const RootLongName&)> damage;
  };
  const auto text = [](std::u16string value) {
    return [value](Bytes& image, const RootLongName& at) { rewriteLongNameText(image, at, value); };
  };
  const Hostile hostile[] = {
      {"Wrong checksum.txt",
       [](Bytes& image, const RootLongName& at) {
         image.at(rootEntryOffset(at.firstFragment) + 13) ^= 0x01;
       }},
      {"Missing fragment.txt",
       [](Bytes& image, const RootLongName& at) {
         image.at(rootEntryOffset(at.firstFragment)) += 1;  // claims one fragment more
       }},
      {"Slash in name.txt", text(u"a/b.txt")},
      {"Dot dot name.txt", text(u"..")},
      {"Escaping name.txt", text(u"../escaped.txt")},
      {"Just a dot.txt", text(u".")},
      {"Control byte.txt", text(u"bell\x07.txt")},
      {"Collides later.txt", text(u"Collides first.txt")},
  };
  std::vector<HostFile> files{{"Collides first.txt", "first", t}};
  for (size_t i = 0; i < std::size(hostile); ++i) {
    files.push_back({hostile[i].original, "hostile " + std::to_string(i), t});
  }
  Diskette d;
  makeDiskette(d, files);
  std::map<std::string, std::string> expected{{"Collides first.txt", "first"}};
  for (size_t i = 0; i < std::size(hostile); ++i) {
    std::u16string name(hostile[i].original.begin(), hostile[i].original.end());
    const RootLongName at = findRootLongName(d.raw, name);
    ASSERT_TRUE(at.found) << hostile[i].original;
    hostile[i].damage(d.raw, at);
    expected[at.shortName] = "hostile " + std::to_string(i);
  }
  TempDir work;
  writeFile(work.path() / "DISK.IMG", d.raw);
  fs::create_directories(work.path() / "TARGET" / "OUT");
  const RunResult run = runFlopex({"../DISK.IMG", "OUT", "/W"}, work.path() / "TARGET", kUtf8);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(hasLine(run.output, "  Expand image file success.")) << run.output;
  std::map<std::string, std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(work.path() / "TARGET" / "OUT")) {
    const Bytes bytes = readFile(e.path());
    written[fs::relative(e.path(), work.path() / "TARGET" / "OUT")] =
        std::string(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(written, expected);
  std::set<std::string> around;
  for (const auto& e : fs::recursive_directory_iterator(work.path()))
    around.insert(fs::relative(e.path(), work.path()));
  std::set<std::string> expectedAround{"DISK.IMG", "TARGET", "TARGET/OUT"};
  for (const auto& [name, bytes] : expected) expectedAround.insert("TARGET/OUT/" + name);
  EXPECT_EQ(around, expectedAround);
}

// /I /W: a long name closes its line after two blanks, in the console's
// charset; control characters never reach the console raw.
TEST(LongNamesEndToEndTest, ListingEndsLinesWithTheLongName) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  const time_t t = localTime(1999, 12, 31, 23, 58, 58);
  Diskette d;
  makeDiskette(d, {{"Meeting notes.doc", "12345", t},
                   {"readme.txt", "12", t},
                   {"\xE4\xB8\xAD\xE6\x96\x87.txt", "1", t},
                   {"Odd name.txt", "123", t}});
  const RootLongName odd = findRootLongName(d.raw, u"Odd name.txt");
  ASSERT_TRUE(odd.found);
  rewriteLongNameText(d.raw, odd, u"Odd\x01\x7F.txt");
  const RootLongName meeting = findRootLongName(d.raw, u"Meeting notes.doc");
  const RootLongName chinese = findRootLongName(d.raw, u"\u4e2d\u6587.txt");
  ASSERT_TRUE(meeting.found && chinese.found);
  writeFile(d.work.path() / "DISK.IMG", d.raw);
  const auto field = [&](const RootLongName& at) {
    const size_t o = rootEntryOffset(at.shortEntry);
    return std::string(d.raw.begin() + o, d.raw.begin() + o + 8) + " " +
           std::string(d.raw.begin() + o + 8, d.raw.begin() + o + 11);
  };
  const std::string date = "     12-31-1999   23:58:58";
  const std::string utf8Listing = "      MEETIN~1 DOC         5" + date +
                                  "  Meeting notes.doc\n"
                                  "      ODDNAM~1 TXT         3" +
                                  date +
                                  "  Odd\xE2\x98\xBA\xE2\x8C\x82.txt\n"
                                  "      README   TXT         2" +
                                  date +
                                  "\n"
                                  "      " +
                                  field(chinese) + "         1" + date +
                                  "  \xE4\xB8\xAD\xE6\x96\x87.txt\n"
                                  "      4 file(s)     11 bytes\n";
  const RunResult utf8 = runFlopex({"DISK.IMG", "/I", "/W"}, d.work.path(), kUtf8);
  EXPECT_EQ(utf8.output.substr(utf8.output.find("      MEETIN")), utf8Listing);
  // In a C locale the console shows a long name's ASCII only: control
  // characters and every other character are "?", since their UTF-8 bytes
  // could be C1 controls on an 8-bit terminal (文 is E6 96 87h).
  const RunResult c = runFlopex({"DISK.IMG", "/I", "/W"}, d.work.path(), {"LANG=C"});
  std::string cListing = utf8Listing;
  cListing.replace(cListing.find("Odd\xE2\x98\xBA\xE2\x8C\x82"), 9, "Odd??");
  const std::string chineseLine = "  \xE4\xB8\xAD\xE6\x96\x87.txt\n";
  cListing.replace(cListing.find(chineseLine), chineseLine.size(), "  ??.txt\n");
  EXPECT_EQ(c.output.substr(c.output.find("      MEETIN")), cListing);
  // Without /W the lines end after the time.
  const RunResult plain = runFlopex({"DISK.IMG", "/I"}, d.work.path(), kUtf8);
  EXPECT_TRUE(hasLine(plain.output, "      MEETIN~1 DOC         5" + date)) << plain.output;
}

TEST(LongNamesEndToEndTest, TheOverwriteQuestionNamesTheLongName) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  Diskette d;
  makeDiskette(d, {{"Meeting notes.doc", "new", localTime(2003, 3, 3, 3, 3, 4)}});
  writeFile(d.work.path() / "OUT" / "Meeting notes.doc", {'o', 'l', 'd'});
  const RunResult run = runFlopexOnPty({"RAW.IMG", "OUT", "/W"}, d.work.path(), kUtf8,
                                       {{"Overwrite (Yes/No/All)?", "n"}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(
      run.output.find("  Warning! Meeting notes.doc already exists. Overwrite (Yes/No/All)?n\n"),
      std::string::npos)
      << run.output;
  EXPECT_EQ(readFile(d.work.path() / "OUT" / "Meeting notes.doc"), (Bytes{'o', 'l', 'd'}));
}

// C1 controls (80h-9Fh; 9Bh begins an escape sequence on an 8-bit terminal)
// never reach the console: in a C locale the diskette's bytes 80h-9Fh are
// shown as "?", and so is every character of a long name beyond ASCII (the
// UTF-8 of U+06DB is DB 9Bh, of 中文 E4 B8 AD E6 96 87h); a long name's
// U+0080-U+009F are "?" in every locale. The files keep their true names.
// Checked on the raw bytes of the listing and of the overwrite question.
TEST(LongNamesEndToEndTest, C1ControlsNeverReachTheConsole) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  const time_t t = localTime(2005, 5, 5, 5, 5, 6);
  Diskette d;
  makeDiskette(d, {{"Control sequence.txt", "long", t},
                   {"PLAIN.TXT", "short", t},
                   {"Arabic and Chinese.txt", "wide", t}});
  const RootLongName at = findRootLongName(d.raw, u"Control sequence.txt");
  const RootLongName wide = findRootLongName(d.raw, u"Arabic and Chinese.txt");
  ASSERT_TRUE(at.found && wide.found);
  rewriteLongNameText(d.raw, at, u"x\u009B31m\u0085 control.txt");
  rewriteLongNameText(d.raw, wide, u"\u06DB\u4e2d\u6587 marks list.txt");
  setEntryName(d.raw, entryOffset(d.raw, "PLAIN.TXT"), "\x9B""31M\x85   TXT");
  writeFile(d.work.path() / "RAW.IMG", d.raw);
  const auto c1Bytes = [](const std::string& output) {
    std::string found;
    for (const char c : output) {
      if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F) found += c;
    }
    return found;
  };
  const std::string longOnHost = "x\xC2\x9B""31m\xC2\x85 control.txt";  // the true name, in UTF-8
  const std::string shortOnHost = "\x9B""31M\x85.TXT";         // the diskette's bytes
  const std::string wideOnHost = "\xDB\x9B\xE4\xB8\xAD\xE6\x96\x87 marks list.txt";

  const RunResult c = runFlopex({"RAW.IMG", "/I", "/W"}, d.work.path(), {"LANG=C"});
  EXPECT_EQ(c.exitCode, 0) << c.output;
  EXPECT_EQ(c1Bytes(c.output), "") << c.output;
  EXPECT_NE(c.output.find("  x?31m? control.txt\n"), std::string::npos) << c.output;
  EXPECT_NE(c.output.find("      ?31M?    TXT"), std::string::npos) << c.output;
  EXPECT_NE(c.output.find("  ??? marks list.txt\n"), std::string::npos) << c.output;
  // In UTF-8 the diskette's bytes are CP437 letters (9Bh the cent sign, 85h à);
  // the long name's C1 controls are still "?".
  const RunResult utf8 = runFlopex({"RAW.IMG", "/I", "/W"}, d.work.path(), kUtf8);
  EXPECT_EQ(utf8.output.find("\xC2\x9B"), std::string::npos) << utf8.output;
  EXPECT_EQ(utf8.output.find("\xC2\x85"), std::string::npos) << utf8.output;
  EXPECT_NE(utf8.output.find("  x?31m? control.txt\n"), std::string::npos) << utf8.output;
  EXPECT_NE(utf8.output.find("      \xC2\xA2""31M\xC3\xA0    TXT"), std::string::npos) << utf8.output;
  EXPECT_NE(utf8.output.find("  " + wideOnHost + "\n"), std::string::npos) << utf8.output;

  // The names as they stand on the host, then asked about again.
  const RunResult first = runFlopex({"RAW.IMG", "OUT", "/W"}, d.work.path(), {"LANG=C"});
  EXPECT_EQ(first.exitCode, 0) << first.output;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d.work.path() / "OUT")) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{longOnHost, shortOnHost, wideOnHost}));
  const RunResult asked = runFlopexOnPty(
      {"RAW.IMG", "OUT", "/W"}, d.work.path(), {"LANG=C"},
      {{"Overwrite (Yes/No/All)?", "n"}, {"Overwrite (Yes/No/All)?", "n"}, {"Overwrite (Yes/No/All)?", "n"}});
  EXPECT_EQ(asked.exitCode, 0) << asked.output;
  EXPECT_EQ(c1Bytes(asked.output), "") << asked.output;
  EXPECT_NE(asked.output.find("  Warning! x?31m? control.txt already exists. Overwrite (Yes/No/All)?n\n"),
            std::string::npos)
      << asked.output;
  EXPECT_NE(asked.output.find("  Warning! ?31M?   .TXT already exists. Overwrite (Yes/No/All)?n\n"),
            std::string::npos)
      << asked.output;
  EXPECT_NE(asked.output.find("  Warning! ??? marks list.txt already exists. Overwrite (Yes/No/All)?n\n"),
            std::string::npos)
      << asked.output;
}

// Long names Windows refuses (devices, a trailing dot, "<") or folds into a
// name already written (é and É) fall back to their 8.3 names on Windows;
// a POSIX host takes every one of them as it stands.
TEST(LongNamesEndToEndTest, NamesTheHostRefusesFallBackToTheShortName) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  const time_t t = localTime(2006, 6, 6, 6, 6, 6);
  const struct {
    const char* original;  // the long name mcopy wrote, as long as the text put there
    std::u16string text;
    std::string onPosix;
    bool windowsTakesIt;
  } cases[] = {
      {"Dev con.txt", u"CON", "CON", false},
      {"Dev dot.txt", u"a.", "a.", false},
      {"Dev lt.txt", u"a<b", "a<b", false},
      {"Dev com.txt", u"COM\u00B9.txt", "COM\xC2\xB9.txt", false},
      {"Dev lpt0.txt", u"lpt0.doc", "lpt0.doc", false},
      {"Dev conin.txt", u"CONIN$", "CONIN$", false},
      {"Case one.txt", u"x\u00E9.txt", "x\xC3\xA9.txt", true},
      {"Case two.txt", u"X\u00C9.TXT", "X\xC3\x89.TXT", false},  // one name with the one before, on Windows
  };
  std::vector<HostFile> files;
  for (const auto& c : cases) files.push_back({c.original, std::string("bytes of ") + c.original, t});
  Diskette d;
  makeDiskette(d, files);
  std::map<std::string, std::string> expected;
  for (const auto& c : cases) {
    const RootLongName at = findRootLongName(d.raw, std::u16string(c.original, c.original + std::strlen(c.original)));
    ASSERT_TRUE(at.found) << c.original;
    rewriteLongNameText(d.raw, at, c.text);
    const bool longName = !testingWindowsProgram() || c.windowsTakesIt;
    expected[longName ? c.onPosix : at.shortName] = std::string("bytes of ") + c.original;
  }
  writeFile(d.work.path() / "RAW.IMG", d.raw);
  const RunResult run = runFlopex({"RAW.IMG", "OUT", "/W"}, d.work.path(), kUtf8);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(hasLine(run.output, "  Expand image file success.")) << run.output;
  std::map<std::string, std::string> written;
  for (const auto& e : fs::directory_iterator(d.work.path() / "OUT")) {
    const Bytes bytes = readFile(e.path());
    written[e.path().filename()] = std::string(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(written, expected);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// DISKVOL.TXT grows in batch mode through a copy under a name of the run's
// own: neither a file that a diskette writes under a long name of that sort
// nor one that an earlier run left stands in its way.
TEST(LongNamesEndToEndTest, NoNameBesideDiskvolTxtStopsTheVolumeList) {
  if (!available()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  TempDir dir;
  const time_t t = localTime(2003, 3, 3, 3, 3, 4);
  for (const auto& [image, label, name] :
       {std::tuple<std::string, std::string, std::string>{"A1.IMG", "ONE", "first.txt"},
        {"A2.IMG", "TWO", ".DISKVOL.TXT.new"},
        {"A3.IMG", "THREE", ".DISKVOL.TXT.flopex-1-1"}}) {
    TempDir work;
    writeHostTree({{name, "from " + image, t}}, work.path() / "SRC");
    const Bytes raw = buildLongNameImage(work.path() / "SRC", work.path());
    ASSERT_FALSE(raw.empty());
    writeFile(dir.path() / image, raw);
    // The label goes into the first free root entry: after the file's.
    const RunResult labelled = runHostTool({"mlabel", "-i", (dir.path() / image).string(), "::" + label},
                                           longNameToolEnvironment());
    ASSERT_EQ(labelled.exitCode, 0) << labelled.output;
  }
  fs::create_directory(dir.path() / "OUT");
  writeFile(dir.path() / "OUT" / ".DISKVOL.TXT.flopex-7-1", {'l', 'e', 'f', 't'});
  const RunResult r = runFlopex({"A?.IMG", "OUT", "/W"}, dir.path(), kUtf8);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readFile(dir.path() / "OUT" / "DISKVOL.TXT"),
            bytesOf("Disk Vol:\r\n    ONE        \r\n    TWO        \r\n    THREE      \r\n"));
  EXPECT_EQ(readFile(dir.path() / "OUT" / ".DISKVOL.TXT.new"), bytesOf("from A2.IMG"));
  EXPECT_EQ(readFile(dir.path() / "OUT" / ".DISKVOL.TXT.flopex-1-1"), bytesOf("from A3.IMG"));
  EXPECT_EQ(readFile(dir.path() / "OUT" / ".DISKVOL.TXT.flopex-7-1"), bytesOf("left"));
  // Nothing else is left beside the list.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path() / "OUT")) ++entries;
  EXPECT_EQ(entries, 5u);
}

}  // namespace
}  // namespace flopex::testing
