#pragma once
// Raw FAT12 diskette images built by the host's own tools (mkfs.fat and
// mtools), and the reference extraction of an image with mcopy. An image
// made here and extracted there was shaped by no code of this project, so
// what flopex writes can be compared against it.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace flopex::testing {

// One file of an image. path is relative to the root, components separated
// by "/", each an 8.3 name; letters a-z are stored upper-case, as DOS would.
// The date and time are local time; DOS keeps even seconds only, so an odd
// second is stored one lower.
struct FatFile {
  std::string path;
  std::string contents;
  int year = 1995, month = 7, day = 7, hour = 12, minute = 0, second = 0;
  bool readOnly = false, hidden = false, system = false;
};

struct FatImageLayout {
  int kilobytes = 1440;  // 160, 180, 320, 360, 720, 1200, 1232, 1440 or 2880
  std::string label;     // empty: none
  // Made in this order, so a parent comes before its children: "SUB",
  // "SUB/DEEP". Every directory (and its "." and ".." entries) is dated
  // kFatDirectoryTime.
  std::vector<std::string> directories;
  // Written after the directories, in this order, which is also the order of
  // their entries within each directory.
  std::vector<FatFile> files;
  // Sector size (512 to 4096), FAT copies and root entries of the
  // parameter block; 0 takes the capacity's own (two FATs).
  int bytesPerSector = 0;
  int fatCount = 0;
  int rootEntries = 0;
};

// The local date and time that buildFatImage gives every directory entry.
struct FatTimestamp {
  int year, month, day, hour, minute, second;
};
inline constexpr FatTimestamp kFatDirectoryTime{1996, 2, 29, 10, 20, 30};

// The standard layout of each capacity that buildFatImage writes.
struct FatGeometry {
  int kilobytes;
  uint8_t media;
  int sectorsPerTrack;
  int sectorsPerCluster;
  int rootEntries;
  int sectorsPerFat;
  int bytesPerSector;
  int heads;
  int clusterBytes() const { return sectorsPerCluster * bytesPerSector; }
};
// The geometry of a capacity; nullptr for one that is not a standard one.
const FatGeometry* fatGeometry(int kilobytes);

// The host time that a local date and time mean (mktime, DST as the zone says).
time_t localTime(int year, int month, int day, int hour, int minute, int second);

// File contents of the given size that differ from seed to seed.
std::string bytePattern(size_t size, unsigned seed);

// mkfs.fat, mcopy, mmd and mattrib can be run.
bool fatToolsAvailable();

// Builds a raw FAT12 image (boot sector first, the capacity's heads, the standard
// media byte, sectors per track, cluster size, sector size and root size of
// the capacity, two FATs, unless the layout asks otherwise) with mkfs.fat,
// then fills it with mmd, mcopy -m and mattrib. Scratch files go into a directory inside workDir that is
// removed again. Returns the image bytes; on any failure the test fails and
// the result is empty.
std::vector<uint8_t> buildFatImage(const FatImageLayout& layout, const std::filesystem::path& workDir);

// A rich tree at a capacity, labelled "TESTDISK": directories three levels
// deep (SUB, SUB/DEEP, SUB/DEEP/DEEPER) and an empty one (EMPTYDIR); an empty
// file (EMPTY.DAT), a file of exactly one cluster (CLUSTER.BIN), a file of
// 61441 bytes (BIG.BIN), a read-only file (READONLY.TXT), a hidden file
// (HIDDEN.TXT), a system file (SYSTEM.BIN), names without extension or with
// short fields (NOEXT, A.B), files at every level, each with its own date.
FatImageLayout standardLayout(int kilobytes);

// Writes the tree a layout describes straight onto the host, as an expansion
// should leave it: every directory, every file with its bytes and its date
// (seconds made even, as DOS stores them), directories dated
// kFatDirectoryTime. Attributes are not applied. dir is made if missing.
void writeExpectedTree(const FatImageLayout& layout, const std::filesystem::path& dir);

// The bytes of a file; writeFile makes missing parent directories. A failure
// fails the test (readFile then returns nothing).
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// The reference extraction: mcopy -s -m -n of every root entry into outDir
// (made if missing), files with their dates. Entries come out under their
// 8.3 names as the directory entries hold them (mcopy would use VFAT long
// names and lower-case flags; those are renamed back with mshortname's
// answer), directories keep the dates mcopy gave them. An image whose root
// holds nothing but a label gives an empty outDir. A failure fails the test.
void extractWithMcopy(const std::filesystem::path& image, const std::filesystem::path& outDir);

}  // namespace flopex::testing
