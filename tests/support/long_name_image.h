#pragma once
// 1.44M diskettes whose files carry long names, written by mkfs.fat and
// mcopy from a tree on the host (mcopy writes the long-name entries and the
// case flags as Windows does), the reference extraction of such a diskette
// with its long names (mcopy -s -m), and in-place changes of the long names
// in its root directory for the hostile cases.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace flopex::testing {

// A file of the host tree: a "/"-separated UTF-8 path, its bytes and its
// modification time (even seconds, as the diskette keeps them).
struct HostFile {
  std::string path;
  std::string contents;
  time_t mtime = 0;
};

// The environment mtools runs in here: UTF-8 names, no drive table checks.
std::vector<std::string> longNameToolEnvironment();

// Writes the files (and the directories their paths name) into root.
void writeHostTree(const std::vector<HostFile>& files, const std::filesystem::path& root);

// mkfs.fat, then mcopy -s -m of every top-level entry of the tree in src.
// A failure fails the test and gives nothing.
std::vector<uint8_t> buildLongNameImage(const std::filesystem::path& src,
                                        const std::filesystem::path& workDir);

// A fresh 1.44M diskette (512-byte clusters) as DISK.IMG in dir, then the
// mtools commands, each given "-i DISK.IMG" after its name (mdel and
// mdeltree delete as DOS does). A failing command fails the test and
// gives false.
bool buildDisketteWithTools(const std::filesystem::path& dir,
                            const std::vector<std::vector<std::string>>& commands);

// mcopy -s -m -n of the whole diskette into outDir, under the long names.
void extractWithLongNames(const std::filesystem::path& image, const std::filesystem::path& outDir);

// The root-directory entry run (fragments, then the 8.3 entry) of the file
// whose long name is `name`, in a 1.44M image: the index of its first
// fragment and of its 8.3 entry; found is false when no such name is there.
struct RootLongName {
  bool found = false;
  size_t firstFragment = 0;
  size_t shortEntry = 0;
  // The 8.3 name, trimmed, with its dot ("SLASHN~1.TXT").
  std::string shortName;
};
RootLongName findRootLongName(const std::vector<uint8_t>& image, const std::u16string& name);

// The byte offset of root entry `index` of a 1.44M image.
size_t rootEntryOffset(size_t index);

// Rewrites the UTF-16 text of the long name found at `where`, keeping its
// fragments: text, then 0000h and FFFFh padding to their end. The text must
// fit; the checksums stay right.
void rewriteLongNameText(std::vector<uint8_t>& image, const RootLongName& where,
                         const std::u16string& text);

}  // namespace flopex::testing
