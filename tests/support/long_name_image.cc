/*
 * Makes 1.44M FAT12 diskette images by running mkfs.fat and mtools on the host, and reads or
 * patches long names in the root directory of an image held in memory. A host tree is written and
 * dated first, then copied into a fresh image; findRootLongName locates a name's run of entries,
 * and rewriteLongNameText takes that result to change the text in place. Tool failures are
 * recorded as test failures where the tool is run.
 */
#include "tests/support/long_name_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "tests/support/fat_image.h"
#include "tests/support/long_name_entries.h"
#include "tests/support/run_flopex.h"

namespace flopex::testing {
namespace {

constexpr size_t kRootStart = 19 * 512;  // 1.44M: boot sector and two FATs of 9 sectors
constexpr size_t kRootEntries = 224;

// ADD_FAILURE does not stop the test, so callers that need the tool's output must check the
// result.
bool runTool(const std::vector<std::string>& argv) {
  const RunResult r = runHostTool(argv, longNameToolEnvironment());
  if (r.exitCode == 0) return true;
  std::string command;
  for (const std::string& a : argv) command += a + " ";
  ADD_FAILURE() << command << "failed (exit " << r.exitCode << "):\n" << r.output;
  return false;
}

char16_t characterAt(const std::vector<uint8_t>& image, size_t entry, size_t i) {
  const size_t at = rootEntryOffset(entry) + kFragmentCharacterOffsets[i];
  return static_cast<char16_t>(image.at(at) | image.at(at + 1) << 8);
}

// mkfs.fat of a 1.44M diskette with 512-byte clusters.
bool formatDiskette(const std::filesystem::path& image) {
  // The size counts blocks of 1024 bytes, so 1440 gives 2880 sectors. The reserved sector and the
  // 224 root entries must agree with kRootStart and kRootEntries; --invariant keeps the volume ID
  // and times the same between runs.
  return runTool({"mkfs.fat", "-C",  "-F",          "12",           "-f",  "2",    "-S", "512",
                  "-R",       "1",   "-M",          "0xF0",         "-g",  "2/18", "-s", "1",
                  "-r",       "224", "--invariant", image.string(), "1440"});
}

}  // namespace

std::vector<std::string> longNameToolEnvironment() {
  return {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "MTOOLS_SKIP_CHECK=1"};
}

void writeHostTree(const std::vector<HostFile>& files, const std::filesystem::path& root) {
  for (const HostFile& f : files) {
    const std::filesystem::path path = root / f.path;
    writeFile(path, std::vector<uint8_t>(f.contents.begin(), f.contents.end()));
    // Access and modification time alike, set after the write because writing would change them
    // again.
    const timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ADD_FAILURE() << "cannot date " << path;
  }
}

bool buildDisketteWithTools(const std::filesystem::path& dir,
                            const std::vector<std::vector<std::string>>& commands) {
  const std::string image = (dir / "DISK.IMG").string();
  if (!formatDiskette(image)) return false;
  for (std::vector<std::string> command : commands) {
    // Needs a command with at least its name: mdel X becomes mdel -i DISK.IMG X.
    command.insert(command.begin() + 1, {"-i", image});
    if (!runTool(command)) return false;
  }
  return true;
}

std::vector<uint8_t> buildLongNameImage(const std::filesystem::path& src,
                                        const std::filesystem::path& workDir) {
  const std::filesystem::path image = workDir / "longnames.img";
  if (!formatDiskette(image)) return {};
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(src))
    entries.push_back(entry.path().string());
  // The iterator's order is unspecified; sorting fixes the order in which mcopy adds the entries.
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (!runTool({"mcopy", "-s", "-m", "-i", image.string(), entry, "::/"})) return {};
  }
  return readFile(image);
}

void extractWithLongNames(const std::filesystem::path& image, const std::filesystem::path& outDir) {
  std::filesystem::create_directories(outDir);
  runTool({"mcopy", "-s", "-m", "-n", "-i", image.string(), "::/", outDir.string() + "/"});
}

size_t rootEntryOffset(size_t index) { return kRootStart + index * 32; }

RootLongName findRootLongName(const std::vector<uint8_t>& image, const std::u16string& name) {
  for (size_t i = 0; i < kRootEntries; ++i) {
    const uint8_t first = image.at(rootEntryOffset(i));
    // Attribute 0Fh marks a fragment, and bit 40h the one that holds the end of the name, which is
    // stored first.
    if ((image.at(rootEntryOffset(i) + 11) & 0x3F) != 0x0F || (first & 0x40) == 0) continue;
    const size_t count = first & 0x1F;
    std::u16string text;
    for (size_t number = 1; number <= count; ++number) {
      // Fragment 1 lies just before the 8.3 entry. With i = 5 and a first byte of 42h, entry 6 is
      // read, then entry 5, and the 8.3 entry is 7.
      for (size_t c = 0; c < 13; ++c) text.push_back(characterAt(image, i + count - number, c));
    }
    // A name that fills its fragments has no 0000h; find then gives npos and the whole text stays.
    text = text.substr(0, text.find(u'\0'));
    if (text != name) continue;
    RootLongName found{true, i, i + count, {}};
    const size_t at = rootEntryOffset(found.shortEntry);
    std::string base(image.begin() + at, image.begin() + at + 8);
    std::string ext(image.begin() + at + 8, image.begin() + at + 11);
    // For an all-blank field npos + 1 wraps to 0, so everything is erased and an empty extension
    // adds no dot.
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    found.shortName = ext.empty() ? base : base + "." + ext;
    return found;
  }
  ADD_FAILURE() << "no long name of " << name.size() << " characters in the root";
  return {};
}

void rewriteLongNameText(std::vector<uint8_t>& image, const RootLongName& where,
                         const std::u16string& text) {
  const size_t count = where.shortEntry - where.firstFragment;
  // On failure this returns before the image is touched, but the calling test goes on.
  ASSERT_LE(text.size(), count * 13);
  std::u16string padded = text;
  if (padded.size() < count * 13) padded.push_back(u'\0');
  padded.resize(count * 13, u'\xFFFF');
  for (size_t number = 1; number <= count; ++number) {
    const size_t entry = where.firstFragment + count - number;
    for (size_t c = 0; c < 13; ++c) {
      const char16_t unit = padded[(number - 1) * 13 + c];
      // These offsets skip the number, attribute and checksum bytes, so the run still belongs to
      // its unchanged 8.3 entry.
      const size_t at = rootEntryOffset(entry) + kFragmentCharacterOffsets[c];
      image.at(at) = static_cast<uint8_t>(unit & 0xFF);
      image.at(at + 1) = static_cast<uint8_t>(unit >> 8);
    }
  }
}

}  // namespace flopex::testing
