// The program as a Linux user and a script meet it: names keep the
// spelling they were typed or found in, the exit status tells a failed image
// from a good one, DISKVOL.TXT errors carry their real number, and a GB18030
// console gets every character in GB18030.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "dos/charset.h"
#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

std::string reportLine(const std::string& name) {
  return "  Image file:   " + name + "   --   Disk Image file  --  360K disk\n";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 360K diskette with a label and one file.
const std::vector<uint8_t>& smallImage() {
  static const std::vector<uint8_t> image = [] {
    FatImageLayout layout;
    layout.kilobytes = 360;
    layout.label = "HOSTUSE";
    layout.files = {FatFile{"README.TXT", "read me\r\n"}};
    const TempDir work;
    return buildFatImage(layout, work.path());
  }();
  return image;
}

// The same diskette cut after its boot sector: it is recognised, but its
// tables cannot be read.
std::vector<uint8_t> badImage() {
  const std::vector<uint8_t>& good = smallImage();
  return std::vector<uint8_t>(good.begin(), good.begin() + 1024);
}

class HostUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fatToolsAvailable() || !flopexBinaryExists()) GTEST_SKIP() << "mtools or flopex missing";
  }
};

// Every directory below root, as sorted relative paths, so that a wrongly
// spelt one shows next to the one expected.
std::vector<std::string> directoriesUnder(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) found.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(HostUseTest, NamesKeepTheSpellingTypedOrFound) {
  struct Case {
    std::string what;
    std::vector<std::string> args;  // "@" stands for the test's directory
    std::string cwd;                // below the test's directory
    std::string shown;              // the name in the report line
    std::vector<std::string> made;  // the directories made, below the test's directory
  };
  const Case cases[] = {
      {"target as typed", {"disk1.img", "out"}, "", "disk1.img", {"out"}},
      {"upper-case target", {"disk1.img", "OUT"}, "", "disk1.img", {"OUT"}},
      {"found by extension, named as found", {"DISK1"}, "", "disk1.img", {"disk1"}},
      {"dot in the directory part only", {"./DISK1"}, "", "./disk1.img", {"disk1"}},
      {"parent directory", {"../imgs/Disk2"}, "work", "../imgs/disk2.img", {"work/disk2"}},
      {"DOS drive form", {"IMGS\\DISK2.IMG", "C:@\\Out"}, "", "IMGS\\disk2.img", {"Out"}},
      {"pattern form", {"imgs/*.IMG", "pat", "/M"}, "", "imgs/disk2.img",
       {"pat", "pat/disk2", "pat/disk3"}},
      {"pattern of one file", {"IMGS/*2.IMG"}, "", "IMGS/disk2.img", {"disk2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.path() / "imgs");
    fs::create_directories(dir.path() / "work");
    writeFile(dir.path() / "disk1.img", smallImage());
    writeFile(dir.path() / "imgs" / "disk2.img", smallImage());
    writeFile(dir.path() / "imgs" / "disk3.IMG", smallImage());
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      if (const size_t at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, dir.path().string());
      args.push_back(arg);
    }
    const RunResult result = runFlopex(args, dir.path() / c.cwd);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(reportLine(c.shown) + kOk + "\n"), std::string::npos) << result.output;
    std::vector<std::string> expected = c.made;
    expected.insert(expected.end(), {"imgs", "work"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directoriesUnder(dir.path()), expected) << result.output;
  }
}

TEST_F(HostUseTest, ExitStatusTellsAScriptHowTheImagesEnded) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    int exitCode;
    std::string results;  // the result lines, in order
  };
  const Case cases[] = {
      {"one good image", {"GOOD1.IMG", "OUT"}, 0, kOk + "\n"},
      {"one bad image", {"BAD.IMG", "OUT"}, 2, kBad + "\n"},
      {"a bad image among good ones", {"*.IMG", "OUT", "/M"}, 2, kBad + "\n" + kOk + "\n" + kOk + "\n"},
      {"only good ones", {"GOOD*.IMG", "OUT", "/M"}, 0, kOk + "\n" + kOk + "\n"},
      {"listing of a bad image", {"BAD.IMG", "/I"}, 2, kBad + "\n"},
      {"missing file", {"MISSING.IMG"}, 1, kNotImage + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.path() / "GOOD1.IMG", smallImage());
    writeFile(dir.path() / "GOOD2.IMG", smallImage());
    writeFile(dir.path() / "BAD.IMG", badImage());
    const RunResult result = runFlopex(c.args, dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    std::string results;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      if (line == kOk || line == kBad || line == kNotImage) results += line + "\n";
    }
    EXPECT_EQ(results, c.results) << result.output;
  }
}

// The volume list cannot be created: the run stops with the number of the
// failing call, as the output and the exit status say.
void expectVolumeListStop(const RunResult& result, const fs::path& resultDir, int number) {
  const std::string expected = kBanner + reportLine("DISK.IMG") + "Runtime error " +
                               std::to_string(number) + " at create DISKVOL.TXT.\n";
  EXPECT_EQ(readText(resultDir / "STDOUT"), expected) << result.output;
  EXPECT_EQ(readText(resultDir / "RC"), std::to_string(number) + "\n") << result.output;
}

TEST_F(HostUseTest, VolumeListOnAReadOnlyBindMountIsError150) {
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", smallImage());
  fs::create_directories(dir.path() / "RO");
  fs::create_directories(dir.path() / "RESULT");
  // A user and mount namespace of its own: the read-only mount is gone with
  // the namespace, and nothing needs root.
  const std::string script =
      "cd \"$1\" && mount --bind RO RO && mount -o remount,bind,ro RO || exit 99\n"
      "\"$2\" DISK.IMG RO > RESULT/STDOUT; echo $? > RESULT/RC\n";
  const RunResult ns = runHostTool({"unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                    script, "sh", dir.path().string(), flopexBinary().string()},
                                   {"LANG=C", "LC_ALL=C"});
  if (!fs::exists(dir.path() / "RESULT" / "RC")) {
    GTEST_SKIP() << "no read-only bind mount in a namespace of our own here (exit " << ns.exitCode
                 << "): " << ns.output;
  }
  expectVolumeListStop(ns, dir.path() / "RESULT", 150);
  EXPECT_TRUE(fs::is_empty(dir.path() / "RO"));
}

TEST_F(HostUseTest, VolumeListInAnUnwritableDirectoryIsError5) {
  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", smallImage());
  fs::create_directories(dir.path() / "OUT");
  fs::create_directories(dir.path() / "RESULT");
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "OUT", fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path() / "RESULT", fs::perms::all);
  // root may write anywhere: the run is then made as nobody.
  std::vector<std::string> command = {"sh", "-c",
                                      "cd \"$1\" && \"$2\" DISK.IMG OUT > RESULT/STDOUT; echo $? > RESULT/RC",
                                      "sh", dir.path().string(), flopexBinary().string()};
  if (geteuid() == 0) {
    command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const RunResult run = runHostTool(command, {"LANG=C", "LC_ALL=C"});
  if (!fs::exists(dir.path() / "RESULT" / "RC")) GTEST_SKIP() << "could not run as nobody: " << run.output;
  expectVolumeListStop(run, dir.path() / "RESULT", 5);
  EXPECT_TRUE(fs::is_empty(dir.path() / "OUT"));
}

// Bytes as Python's gb18030 codec reads them, written back as UTF-8; empty
// when they are no GB18030 at all (or there is no Python).
std::string decodedGb18030(const std::string& bytes, const fs::path& scratch) {
  const fs::path file = scratch / "gb18030.bin";
  writeFile(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const RunResult decoded = runHostTool(
      {"python3", "-c",
       "import sys; sys.stdout.buffer.write(open(sys.argv[1], 'rb').read().decode('gb18030').encode())",
       file.string()});
  return decoded.exitCode == 0 ? decoded.output : std::string();
}

TEST(Gb18030Console, BannerReadsAsTheUtf8BannerDoes) {
  if (!flopexBinaryExists() || findHostTool("python3").empty()) GTEST_SKIP() << "flopex or python3 missing";
  TempDir dir;
  // The help screen follows the banner; it holds CP437 characters too.
  for (const std::string& language : {std::string("/E"), std::string("/C")}) {
    SCOPED_TRACE(language);
    const RunResult gb18030 = runFlopex({language}, dir.path(), {"LANG=zh_CN.GB18030"});
    const RunResult utf8 = runFlopex({language}, dir.path(), {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(gb18030.exitCode, 1);
    ASSERT_NE(utf8.output.find("1.5\xC3\x9F Pro"), std::string::npos) << utf8.output;
    EXPECT_EQ(decodedGb18030(gb18030.output, dir.path()), utf8.output);
  }
}

TEST(Gb18030Console, EveryCp437CharacterAsPythonEncodesIt) {
  if (findHostTool("python3").empty()) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  std::string every;
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte != 0x7F) every.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(decodedGb18030(dosToHost(every, CodePage::Cp437, HostCharset::Gb18030), dir.path()),
            dosToHost(every, CodePage::Cp437, HostCharset::Utf8));
}

}  // namespace
}  // namespace flopex::testing
