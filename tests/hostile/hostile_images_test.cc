// Damaged and crafted raw FAT12 images, each one change to a valid image,
// run through the program as a user would. Every run must end with its
// result message and exit code, write nothing outside the target, create
// only regular files and directories of one safe name each, write no file
// larger than the image, and end quickly.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kResultLines = {kOk,       kBad,       kWriteError, kFull,
                                               kDirError, kProtected, kNotImage};

constexpr auto kRunLimit = std::chrono::seconds(10);

// The valid image every case changes: three levels of directories and a
// fourth empty one, files at every level, cluster order = walk order.
const std::map<std::string, std::string>& imageFiles() {
  static const std::map<std::string, std::string> files = [] {
    std::string big;
    for (int i = 0; i < 3000; ++i) big += static_cast<char>('A' + (i * 7 + i / 26) % 26);
    std::string a;
    for (int i = 0; i < 100; ++i) a += static_cast<char>('0' + i % 10);
    return std::map<std::string, std::string>{
        {"SUB/DEEP/DEEPER/E.TXT", "five levels would be too many\r\n"},
        {"SUB/DEEP/D.TXT", "two levels down\r\n"},
        {"SUB/C.TXT", "one level down\r\n"},
        {"A.TXT", a},
        {"B.BIN", big},
        {"Z.TXT", "the last file of the root, fifty bytes long......\r\n"},
    };
  }();
  return files;
}

const std::vector<std::string> kSubFiles = {"SUB/DEEP/DEEPER/E.TXT", "SUB/DEEP/D.TXT", "SUB/C.TXT"};
const std::vector<std::string> kDirectories = {"SUB", "SUB/DEEP", "SUB/DEEP/DEEPER",
                                               "SUB/DEEP/DEEPER/LAST"};

struct BaseImage {
  TempDir work;
  ImageBytes bytes;
};

const BaseImage& baseImage() {
  // Made once; its scratch directory goes when the tests end.
  static const std::unique_ptr<BaseImage> image = [] {
    auto made = std::make_unique<BaseImage>();
    FatImageLayout contentsOfDisk;
    contentsOfDisk.kilobytes = 360;
    contentsOfDisk.directories = kDirectories;
    // Written in walk order, so that a cut through the data cuts the walk.
    for (const char* path :
         {"SUB/DEEP/DEEPER/E.TXT", "SUB/DEEP/D.TXT", "SUB/C.TXT", "A.TXT", "B.BIN", "Z.TXT"}) {
      FatFile f;
      f.path = path;
      f.contents = imageFiles().at(path);
      contentsOfDisk.files.push_back(f);
    }
    made->bytes = buildFatImage(contentsOfDisk, made->work.path());
    return made;
  }();
  return *image;
}

size_t entry(const ImageBytes& image, const std::string& path) { return entryOffset(image, path); }

uint16_t firstCluster(const ImageBytes& image, const std::string& path) {
  return entryFirstCluster(image, entry(image, path));
}

std::vector<uint16_t> chainOf(const ImageBytes& image, const std::string& path) {
  return clusterChain(image, firstCluster(image, path));
}

struct Outcome {
  std::string message;
  int exitCode;
};

struct LocalTime {
  int year, month, day, hour, minute, second;
};

// One row: a change to the valid image, the options, and what must follow.
// Every member has its default, so that a row names only what it is about.
struct HostileCase {
  std::string name{};
  std::function<void(ImageBytes&)> change{};
  std::vector<std::string> options{};
  // The result lines allowed; empty: any result message with exit code 0
  // (a geometry whose own arithmetic gives garbage to walk).
  std::vector<Outcome> outcomes{};
  std::vector<std::string> complete{};            // files holding the image's bytes
  std::vector<std::string> present{};             // entries that exist, whatever they hold
  std::vector<std::string> missing{};             // entries that must not exist
  std::map<std::string, std::string> contents{};  // files with these exact bytes
  std::optional<LocalTime> aTxtTime{};            // modification time of A.TXT
  std::string outputHas{};
  // The lines that follow the result line, exactly: what is damaged.
  std::vector<std::string> damageLines{};
};

// A path as the program shows it: "/" between the parts, "\\" on Windows.
std::string shownPath(std::string path) {
  if (testingWindowsProgram()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}
std::string brokenChainIn(const std::string& path) {
  return "  Broken cluster chain in " + shownPath(path);
}
std::string damagedSectorsIn(const std::string& path) {
  return "  Damaged sectors in " + shownPath(path);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> allFiles() {
  return kSubFiles + std::vector<std::string>{"A.TXT", "B.BIN", "Z.TXT"};
}

// The walk ended at an entry of the root: what came before is complete.
HostileCase stoppedAtA(std::string name, std::function<void(ImageBytes&)> change,
                       std::string message) {
  return HostileCase{.name = std::move(name),
                     .change = std::move(change),
                     .outcomes = {{message, exitStatusAfter(message)}},
                     .complete = kSubFiles,
                     .missing = {"B.BIN", "Z.TXT"}};
}
// With /G that entry is skipped and the rest is written.
HostileCase skippedA(std::string name, std::function<void(ImageBytes&)> change) {
  return HostileCase{.name = std::move(name),
                     .change = std::move(change),
                     .options = {"/G"},
                     .outcomes = {{kOk, 0}},
                     .complete = kSubFiles + std::vector<std::string>{"B.BIN", "Z.TXT"}};
}
// The same for an entry of A.TXT that is damaged: it is named.
HostileCase skippedDamagedA(std::string name, std::function<void(ImageBytes&)> change) {
  HostileCase c = skippedA(std::move(name), std::move(change));
  c.outcomes = {{kOk, 2}};
  c.damageLines = {brokenChainIn("A.TXT")};
  return c;
}
// B.BIN cannot be read to its end: it stays with what was read before.
HostileCase stoppedInB(std::string name, std::function<void(ImageBytes&)> change) {
  return HostileCase{.name = std::move(name),
                     .change = std::move(change),
                     .outcomes = {{kBad, 2}},
                     .complete = kSubFiles + std::vector<std::string>{"A.TXT"},
                     .present = {"B.BIN"},
                     .missing = {"Z.TXT"}};
}
// With /G it is completed and named.
HostileCase completedB(std::string name, std::function<void(ImageBytes&)> change) {
  return HostileCase{.name = std::move(name),
                     .change = std::move(change),
                     .options = {"/G"},
                     .outcomes = {{kOk, 2}},
                     .complete = kSubFiles + std::vector<std::string>{"A.TXT", "Z.TXT"},
                     .present = {"B.BIN"},
                     .damageLines = {brokenChainIn("B.BIN")}};
}
HostileCase anyResult(std::string name, std::function<void(ImageBytes&)> change) {
  return HostileCase{.name = std::move(name), .change = std::move(change)};
}
HostileCase imageBadNothingWritten(std::string name, std::function<void(ImageBytes&)> change) {
  return HostileCase{.name = std::move(name),
                     .change = std::move(change),
                     .outcomes = {{kBad, 2}},
                     .missing = allFiles() + kDirectories};
}
HostileCase allComplete(std::string name, std::function<void(ImageBytes&)> change) {
  return HostileCase{.name = std::move(name),
                     .change = std::move(change),
                     .outcomes = {{kOk, 0}},
                     .complete = allFiles(),
                     .present = kDirectories};
}
HostileCase dated(std::string name, uint16_t date, uint16_t time, LocalTime expected) {
  HostileCase c = allComplete(std::move(name), [date, time](ImageBytes& im) {
    setEntryDate(im, entry(im, "A.TXT"), date);
    setEntryTime(im, entry(im, "A.TXT"), time);
  });
  c.aTxtTime = expected;
  return c;
}

std::function<void(ImageBytes&)> renameEntry(std::string path, std::string elevenBytes) {
  return [path, elevenBytes](ImageBytes& im) { setEntryName(im, entry(im, path), elevenBytes); };
}

std::function<void(ImageBytes&)> bootField(BootField field, uint16_t value) {
  return [field, value](ImageBytes& im) { setBootField(im, field, value); };
}

std::function<void(ImageBytes&)> fatOfB(size_t index, uint16_t value) {
  return [index, value](ImageBytes& im) { setFatEntry(im, chainOf(im, "B.BIN").at(index), value); };
}

// A refused file name in the root, in place of A.TXT: a failed create.
void addRefusedFileName(std::vector<HostileCase>& cases, const std::string& name,
                        const std::string& elevenBytes, std::vector<std::string> mustNotExist) {
  HostileCase stopped =
      stoppedAtA("FileNamed" + name, renameEntry("A.TXT", elevenBytes), kWriteError);
  stopped.missing = stopped.missing + std::vector<std::string>{"A.TXT"} + mustNotExist;
  cases.push_back(stopped);
  HostileCase skipped = skippedA("FileNamed" + name + "WithG", renameEntry("A.TXT", elevenBytes));
  skipped.missing = std::vector<std::string>{"A.TXT"} + mustNotExist;
  cases.push_back(skipped);
}

// A refused directory name in place of SUB, the root's first entry.
void addRefusedDirectoryName(std::vector<HostileCase>& cases, const std::string& name,
                             const std::string& elevenBytes,
                             std::vector<std::string> mustNotExist) {
  const std::vector<std::string> subTree = {"SUB", "C.TXT", "DEEP"};
  cases.push_back(HostileCase{
      .name = "DirectoryNamed" + name,
      .change = renameEntry("SUB", elevenBytes),
      .outcomes = {{kDirError, 2}},
      .missing = std::vector<std::string>{"A.TXT", "B.BIN", "Z.TXT"} + subTree + mustNotExist});
  cases.push_back(HostileCase{.name = "DirectoryNamed" + name + "WithG",
                              .change = renameEntry("SUB", elevenBytes),
                              .options = {"/G"},
                              .outcomes = {{kOk, 0}},
                              .complete = {"A.TXT", "B.BIN", "Z.TXT"},
                              .missing = subTree + mustNotExist});
}

// A subdirectory entry whose first cluster makes the tree loop. The
// directory is made, its walk ends there; with /G the rest goes on.
void addDirectoryLoop(std::vector<HostileCase>& cases, const std::string& name,
                      const std::string& entryPath, const std::string& clusterOf) {
  auto change = [entryPath, clusterOf](ImageBytes& im) {
    const uint16_t cluster = clusterOf.empty() ? 0 : firstCluster(im, clusterOf);
    setEntryFirstCluster(im, entry(im, entryPath), cluster);
  };
  // Entries after the looping one in walk order, not below it.
  const std::vector<std::string> walkOrder = {"SUB",
                                              "SUB/DEEP",
                                              "SUB/DEEP/DEEPER",
                                              "SUB/DEEP/DEEPER/LAST",
                                              "SUB/DEEP/DEEPER/E.TXT",
                                              "SUB/DEEP/D.TXT",
                                              "SUB/C.TXT",
                                              "A.TXT",
                                              "B.BIN",
                                              "Z.TXT"};
  std::vector<std::string> after;
  bool seen = false;
  for (const std::string& path : walkOrder) {
    if (seen && path.rfind(entryPath + "/", 0) != 0) after.push_back(path);
    seen = seen || path == entryPath;
  }
  // Below the looping directory nothing is written.
  std::vector<std::string> below = {entryPath + "/DEEPER", entryPath + "/LAST",
                                    entryPath + "/E.TXT",  entryPath + "/D.TXT",
                                    entryPath + "/C.TXT",  entryPath + "/DEEP"};
  cases.push_back(HostileCase{.name = "SubdirectoryAt" + name,
                              .change = change,
                              .outcomes = {{kBad, 2}},
                              .present = {entryPath},
                              .missing = after + below});
  std::vector<std::string> written;
  for (const std::string& path : after) {
    if (imageFiles().count(path) != 0) written.push_back(path);
  }
  cases.push_back(HostileCase{.name = "SubdirectoryAt" + name + "WithG",
                              .change = change,
                              .options = {"/G"},
                              .outcomes = {{kOk, 2}},
                              .complete = written,
                              .present = {entryPath},
                              .missing = below,
                              .damageLines = {brokenChainIn(entryPath + "/")}});
}

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> c;

  // --- Container ---
  c.push_back(HostileCase{.name = "EmptyFile",
                          .change = [](ImageBytes& im) { im.clear(); },
                          .outcomes = {{kNotImage, 1}},
                          .missing = allFiles() + kDirectories});
  c.push_back(HostileCase{.name = "OneByte",
                          .change = [](ImageBytes& im) { im.resize(1); },
                          .outcomes = {{kNotImage, 1}},
                          .missing = allFiles() + kDirectories});
  // A boot sector cut short: either no image, or one whose tables fail.
  c.push_back(HostileCase{.name = "CutInTheBootSector",
                          .change = [](ImageBytes& im) { im.resize(300); },
                          .outcomes = {{kNotImage, 1}, {kBad, 2}},
                          .missing = allFiles() + kDirectories});
  c.push_back(imageBadNothingWritten(
      "CutInTheRootDirectory", [](ImageBytes& im) { im.resize(fatLayout(im).rootOffset + 100); }));
  auto cutInB = [](ImageBytes& im) {
    im.resize(fatLayout(im).clusterOffset(chainOf(im, "B.BIN").at(1)) + 100);
  };
  c.push_back(stoppedInB("CutInTheData", cutInB));
  {
    // With /G every sector beyond the end is F6h, every one before it is
    // as stored, and both files it cuts are named. A 360K diskette's
    // cluster is two sectors: the cut leaves B.BIN's first cluster whole
    // and its second cluster's first sector short.
    HostileCase g = completedB("CutInTheDataWithG", cutInB);
    g.complete = kSubFiles + std::vector<std::string>{"A.TXT"};
    g.present = {};
    g.contents["B.BIN"] =
        imageFiles().at("B.BIN").substr(0, 1024) + std::string(3000 - 1024, '\xF6');
    g.contents["Z.TXT"] = std::string(imageFiles().at("Z.TXT").size(), '\xF6');
    g.damageLines = {damagedSectorsIn("B.BIN"), damagedSectorsIn("Z.TXT")};
    c.push_back(g);
  }

  // --- Boot sector ---
  c.push_back(imageBadNothingWritten("BytesPerSector0", bootField(BootField::BytesPerSector, 0)));
  c.push_back(anyResult("BytesPerSector1", bootField(BootField::BytesPerSector, 1)));
  c.push_back(anyResult("BytesPerSector513", bootField(BootField::BytesPerSector, 513)));
  c.push_back(anyResult("BytesPerSector65535", bootField(BootField::BytesPerSector, 65535)));
  c.push_back(
      imageBadNothingWritten("SectorsPerCluster0", bootField(BootField::SectorsPerCluster, 0)));
  // 128 × 512 wraps to a cluster of 0 bytes in 16 bits.
  c.push_back(
      imageBadNothingWritten("SectorsPerCluster128", bootField(BootField::SectorsPerCluster, 128)));
  {
    // Sectors per track only names the capacity.
    HostileCase t = allComplete("SectorsPerTrack0", bootField(BootField::SectorsPerTrack, 0));
    t.outputHas = "not known disk type";
    c.push_back(t);
  }
  // No root entries: a diskette with an empty root, nothing to write.
  c.push_back(HostileCase{.name = "RootEntries0",
                          .change = bootField(BootField::RootEntries, 0),
                          .outcomes = {{kOk, 0}},
                          .missing = allFiles() + kDirectories});
  c.push_back(anyResult("RootEntries65535", bootField(BootField::RootEntries, 65535)));
  // No 16-bit FAT size, as on FAT32, or as many clusters as FAT16 has: no
  // FAT12 diskette.
  c.push_back(imageBadNothingWritten("SectorsPerFat0", bootField(BootField::SectorsPerFat, 0)));
  c.push_back(imageBadNothingWritten("TotalSectorsOfAFat16Volume",
                                     bootField(BootField::TotalSectors, 65535)));
  // 1,994 clusters of 2 sectors: more than the image holds, fewer than FAT16 has.
  c.push_back(allComplete("TotalSectorsBeyondTheImage", bootField(BootField::TotalSectors, 4000)));
  // Clusters beyond the last one the sector count holds are no clusters.
  c.push_back(HostileCase{.name = "TotalSectorsBelowTheData",
                          .change = bootField(BootField::TotalSectors, 20),
                          .outcomes = {{kBad, 2}},
                          .missing = {"SUB/DEEP/D.TXT", "SUB/C.TXT", "A.TXT", "B.BIN", "Z.TXT"}});

  // --- FAT chains (B.BIN has three clusters) ---
  c.push_back(stoppedInB("ChainSelfLoop", [](ImageBytes& im) {
    const auto b = chainOf(im, "B.BIN");
    setFatEntry(im, b.at(0), b.at(0));
  }));
  c.push_back(completedB("ChainSelfLoopWithG", [](ImageBytes& im) {
    const auto b = chainOf(im, "B.BIN");
    setFatEntry(im, b.at(0), b.at(0));
  }));
  auto cycle = [](ImageBytes& im) {
    const auto b = chainOf(im, "B.BIN");
    setFatEntry(im, b.at(1), b.at(0));
  };
  c.push_back(stoppedInB("ChainTwoClusterCycle", cycle));
  c.push_back(completedB("ChainTwoClusterCycleWithG", cycle));
  c.push_back(stoppedInB("ChainIntoCluster0", fatOfB(0, 0)));
  c.push_back(stoppedInB("ChainIntoCluster1", fatOfB(0, 1)));
  c.push_back(completedB("ChainIntoCluster1WithG", fatOfB(0, 1)));
  c.push_back(stoppedInB("ChainBeyondTheLastCluster", [](ImageBytes& im) {
    setFatEntry(im, chainOf(im, "B.BIN").at(0),
                static_cast<uint16_t>(fatLayout(im).lastCluster + 1));
  }));
  c.push_back(stoppedInB("ChainIntoFEF", fatOfB(0, 0xFEF)));
  c.push_back(stoppedInB("ChainIntoFF0", fatOfB(0, 0xFF0)));
  c.push_back(stoppedInB("ChainIntoFF7", fatOfB(0, 0xFF7)));
  c.push_back(completedB("ChainIntoFF7WithG", fatOfB(0, 0xFF7)));
  c.push_back(stoppedInB("ChainEndsBeforeTheSize", fatOfB(0, 0xFF8)));
  // One FAT sector (the second copy's first, so the rest of the layout stays
  // put): its 512 bytes end inside the 12 bits of odd cluster 341.
  auto straddle = [](ImageBytes& im) {
    setFatEntry(im, chainOf(im, "B.BIN").at(0), 341);
    setBootField(im, BootField::ReservedSectors, 3);
    setBootField(im, BootField::SectorsPerFat, 1);
    if (fatLayout(im).fatBytes != 512 || fatLayout(im).dataOffset != 6144)
      throw std::logic_error("layout moved");
  };
  c.push_back(stoppedInB("ChainIntoAnOddClusterStraddlingTheFatEnd", straddle));
  c.push_back(completedB("ChainIntoAnOddClusterStraddlingTheFatEndWithG", straddle));
  {
    // Z.TXT (50 bytes) shares the cluster of A.TXT: a cluster already used
    // is damage, so Z.TXT ends before it, empty; /G goes on past it.
    const auto share = [](ImageBytes& im) {
      setEntryFirstCluster(im, entry(im, "Z.TXT"), firstCluster(im, "A.TXT"));
    };
    for (const bool ignoring : {false, true}) {
      HostileCase shared{.name = ignoring ? "FilesSharingClustersWithG" : "FilesSharingClusters",
                         .change = share,
                         .options = ignoring ? std::vector<std::string>{"/G"} : std::vector<std::string>{},
                         .outcomes = {{ignoring ? kOk : kBad, 2}},
                         .complete = kSubFiles + std::vector<std::string>{"A.TXT", "B.BIN"}};
      shared.contents["Z.TXT"] = "";
      if (ignoring) shared.damageLines = {brokenChainIn("Z.TXT")};
      c.push_back(shared);
    }
  }
  // A directory's chain that comes back to its own cluster: its entries
  // were read once; the loop is damage.
  auto subLoop = [](ImageBytes& im) {
    const uint16_t s = firstCluster(im, "SUB");
    setFatEntry(im, s, s);
  };
  c.push_back(HostileCase{.name = "DirectoryChainSelfLoop",
                          .change = subLoop,
                          .outcomes = {{kBad, 2}},
                          .complete = kSubFiles,
                          .present = kDirectories,
                          .missing = {"A.TXT", "B.BIN", "Z.TXT"}});
  c.push_back(HostileCase{.name = "DirectoryChainSelfLoopWithG",
                          .change = subLoop,
                          .options = {"/G"},
                          .outcomes = {{kOk, 2}},
                          .complete = allFiles(),
                          .present = kDirectories,
                          .damageLines = {brokenChainIn("SUB/")}});

  // --- Directories ---
  addDirectoryLoop(c, "ItsOwnCluster", "SUB/DEEP/DEEPER", "SUB/DEEP");
  addDirectoryLoop(c, "ItsParentsCluster", "SUB/DEEP/DEEPER", "SUB");
  addDirectoryLoop(c, "AnAncestorsCluster", "SUB/DEEP/DEEPER/LAST", "SUB");
  addDirectoryLoop(c, "TheRootsCluster0", "SUB/DEEP/DEEPER/LAST", "");
  {
    // 200 levels below LAST, one directory D in each free cluster: deeper
    // than any 255-character path. The walk stops going down.
    auto deep = [](ImageBytes& im) {
      const FatLayout l = fatLayout(im);
      constexpr uint16_t kFirst = 100, kLevels = 200;
      if (kFirst + kLevels > l.lastCluster) throw std::logic_error("diskette too small");
      for (uint16_t i = 0; i < kLevels; ++i) {
        const uint16_t cluster = static_cast<uint16_t>(kFirst + i);
        const size_t at = l.clusterOffset(cluster);
        std::fill(im.begin() + static_cast<std::ptrdiff_t>(at),
                  im.begin() + static_cast<std::ptrdiff_t>(at + l.clusterBytes), uint8_t{0});
        if (i + 1 < kLevels) {
          setEntryName(im, at, "D          ");
          setEntryAttributes(im, at, 0x10);
          setEntryFirstCluster(im, at, static_cast<uint16_t>(cluster + 1));
        }
        setFatEntry(im, cluster, 0xFFF);
      }
      const size_t slot = freeSlotOffset(im, "SUB/DEEP/DEEPER/LAST");
      setEntryName(im, slot, "D          ");
      setEntryAttributes(im, slot, 0x10);
      setEntryFirstCluster(im, slot, kFirst);
    };
    c.push_back(HostileCase{.name = "NestingDeeperThanAnyPath",
                            .change = deep,
                            .outcomes = {{kDirError, 2}, {kBad, 2}},
                            .present = {"SUB/DEEP/DEEPER/LAST/D"}});
    c.push_back(HostileCase{.name = "NestingDeeperThanAnyPathWithG",
                            .change = deep,
                            .options = {"/G"},
                            .outcomes = {{kOk, 0}},
                            .complete = allFiles(),
                            .present = {"SUB/DEEP/DEEPER/LAST/D"}});
  }
  addRefusedDirectoryName(c, "Dot", ".          ", {});
  addRefusedDirectoryName(c, "DotDot", "..         ", {});
  addRefusedDirectoryName(c, "WithSlash", "S/UB       ", {"S"});
  addRefusedDirectoryName(c, "WithBackslash", "S\\UB       ", {"S"});
  addRefusedDirectoryName(c, "OfBlanks", "           ", {});
  addRefusedFileName(c, "Dot", ".          ", {});
  addRefusedFileName(c, "DotDot", "..         ", {});
  addRefusedFileName(c, "WithSlash", "A/B     TXT", {"A"});
  addRefusedFileName(c, "WithBackslash", "A\\B     TXT", {"A"});
  addRefusedFileName(c, "WithColon", "A:B     TXT", {"A"});
  addRefusedFileName(c, "WithNul", std::string("A\0B     TXT", 11), {"A"});
  addRefusedFileName(c, "OfBlanks", "           ", {});
  if (testingWindowsProgram()) {
    // Names that Windows would read as a device, or as another name.
    addRefusedFileName(c, "Con", "CON        ", {"CON"});
    addRefusedFileName(c, "NulWithExtension", "NUL     TXT", {"NUL.TXT"});
    addRefusedFileName(c, "Com1", "COM1    BIN", {"COM1.BIN"});
    addRefusedFileName(c, "Lpt9", "LPT9       ", {"LPT9"});
    addRefusedFileName(c, "WithTrailingDot", "AB.        ", {"AB.", "AB"});
    addRefusedFileName(c, "WithStar", "A*B     TXT", {"A*B.TXT"});
    addRefusedFileName(c, "WithQuestionMark", "A?B     TXT", {"A?B.TXT"});
    addRefusedFileName(c, "WithAngleBracket", "A<B     TXT", {"A<B.TXT"});
    addRefusedFileName(c, "WithBar", "A|B     TXT", {"A|B.TXT"});
    addRefusedFileName(c, "WithQuote", "A\"B     TXT", {"A\"B.TXT"});
    addRefusedDirectoryName(c, "Aux", "AUX        ", {"AUX"});
    addRefusedDirectoryName(c, "WithTrailingDot", "SUB.       ", {"SUB.", "SUB"});
  }
  {
    // A name field "." with the extension TXT is the 8.3 name "..TXT": one
    // safe component (not ".."), made inside the target.
    HostileCase dotFile = allComplete("FileNamedDotTxt", renameEntry("A.TXT", ".       TXT"));
    dotFile.complete = kSubFiles + std::vector<std::string>{"B.BIN", "Z.TXT"};
    dotFile.contents["..TXT"] = imageFiles().at("A.TXT");
    dotFile.missing = {"A.TXT"};
    c.push_back(dotFile);
  }
  {
    // Control bytes other than NUL make a valid host name, kept as it is.
    // Windows reads no name with them.
    if (testingWindowsProgram()) {
      addRefusedFileName(c, "WithControlBytes", "A\x01\x1F" "B    TXT", {});
    } else {
      HostileCase control = allComplete("FileNamedWithControlBytes", renameEntry("A.TXT",
                                                                                 "A\x01\x1F"
                                                                                 "B    TXT"));
      control.complete = kSubFiles + std::vector<std::string>{"B.BIN", "Z.TXT"};
      control.contents
          ["A\x01\x1F"
           "B.TXT"] = imageFiles().at("A.TXT");
      control.missing = {"A.TXT"};
      c.push_back(control);
    }
  }
  {
    // A first byte 05h stands for E5h (CP437 bytes go out raw in the C
    // locale; Windows names are UTF-16, which Wine keeps as UTF-8: "σ").
    HostileCase e5 = allComplete("FileNamedWith05h", renameEntry("A.TXT",
                                                                 "\x05"
                                                                 "BC     TXT"));
    e5.complete = kSubFiles + std::vector<std::string>{"B.BIN", "Z.TXT"};
    e5.contents[testingWindowsProgram() ? "\xCF\x83" "BC.TXT" : "\xE5" "BC.TXT"] = imageFiles().at("A.TXT");
    e5.missing = {"A.TXT",
                  "\x05"
                  "BC.TXT"};
    c.push_back(e5);
  }
  {
    // A long-name fragment is neither a file nor a directory.
    HostileCase lfn = allComplete("LongNameFragment", [](ImageBytes& im) {
      setEntryAttributes(im, entry(im, "A.TXT"), 0x0F);
    });
    lfn.complete = kSubFiles + std::vector<std::string>{"B.BIN", "Z.TXT"};
    lfn.missing = {"A.TXT", "A"};
    c.push_back(lfn);
  }
  for (const auto& [name, size] : std::vector<std::pair<std::string, uint32_t>>{
           {"4GiB", 0xFFFFFFFFu}, {"2GiB", 0x80000000u}}) {
    // A size that no chain of the diskette can hold.
    auto huge = [size](ImageBytes& im) { setEntrySize(im, entry(im, "A.TXT"), size); };
    HostileCase stopped = stoppedAtA("SizeOf" + name + "OnOneCluster", huge, kBad);
    stopped.outcomes = {{kBad, 2}, {kFull, 2}};
    c.push_back(stopped);
    c.push_back(skippedDamagedA("SizeOf" + name + "OnOneClusterWithG", huge));
  }

  // --- Dates (A.TXT; field values no calendar has are set as the nearest valid ones) ---
  const uint16_t noon = packDosTime(12, 0, 0);
  c.push_back(dated("Date0000h", 0x0000, noon, {1980, 1, 1, 12, 0, 0}));
  c.push_back(dated("Month0", packDosDate(15, 0, 7), noon, {1995, 1, 7, 12, 0, 0}));
  c.push_back(dated("Month13", packDosDate(15, 13, 7), noon, {1995, 12, 7, 12, 0, 0}));
  c.push_back(dated("Month15", packDosDate(15, 15, 7), noon, {1995, 12, 7, 12, 0, 0}));
  c.push_back(dated("Day0", packDosDate(15, 7, 0), noon, {1995, 7, 1, 12, 0, 0}));
  c.push_back(dated("February31", packDosDate(15, 2, 31), noon, {1995, 2, 28, 12, 0, 0}));
  c.push_back(
      dated("Hour24", packDosDate(15, 7, 7), packDosTime(24, 30, 0), {1995, 7, 7, 23, 30, 0}));
  c.push_back(
      dated("Hour31", packDosDate(15, 7, 7), packDosTime(31, 30, 0), {1995, 7, 7, 23, 30, 0}));
  c.push_back(
      dated("Minute60", packDosDate(15, 7, 7), packDosTime(12, 60, 0), {1995, 7, 7, 12, 59, 0}));
  c.push_back(
      dated("Minute63", packDosDate(15, 7, 7), packDosTime(12, 63, 0), {1995, 7, 7, 12, 59, 0}));
  c.push_back(
      dated("Seconds30", packDosDate(15, 7, 7), packDosTime(12, 0, 30), {1995, 7, 7, 12, 0, 59}));
  c.push_back(
      dated("Seconds31", packDosDate(15, 7, 7), packDosTime(12, 0, 31), {1995, 7, 7, 12, 0, 59}));
  c.push_back(dated("Year127", packDosDate(127, 7, 7), noon, {2107, 7, 7, 12, 0, 0}));
  c.push_back(dated("AllFieldsAtTheirMaximum", 0xFFFF, 0xFFFF, {2107, 12, 31, 23, 59, 59}));
  return c;
}

// --- Checks ---

std::string lineOf(const std::string& output, const std::vector<std::string>& candidates,
                   std::vector<std::string>& found) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const std::string& c : candidates) {
      if (line == c) found.push_back(line);
    }
  }
  return found.empty() ? "" : found.back();
}

// The snapshot of a tree without the target and what lies below it.
std::string snapshotOutside(const fs::path& root, const std::string& target) {
  std::istringstream in(snapshotTree(root));
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    const std::string path = line.substr(0, line.find('\t'));
    if (path == target || path.rfind(target + "/", 0) == 0) continue;
    kept += line + "\n";
  }
  return kept;
}

std::string readText(const fs::path& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

bool entryExists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Everything the run created: only regular files and directories, none
// larger than the image, no path longer than a DOS path can be.
void checkCreatedKinds(const fs::path& target, uintmax_t imageSize, const std::string& tree) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(target, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status st = it->symlink_status();
    EXPECT_LE(it->path().lexically_relative(target).string().size(), 255u)
        << it->path() << " lies deeper than any path can reach\n";
    EXPECT_TRUE(fs::is_regular_file(st) || fs::is_directory(st))
        << it->path() << " is neither a regular file nor a directory\n"
        << tree;
    if (fs::is_regular_file(st)) {
      EXPECT_LE(fs::file_size(it->path()), imageSize) << it->path() << " is larger than the image\n"
                                                      << tree;
    }
  }
}

time_t localTime(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void runCase(const HostileCase& c, const ImageBytes& base) {
  SCOPED_TRACE("hostile case " + c.name);
  ImageBytes image = base;
  c.change(image);

  TempDir dir;
  writeFile(dir.path() / "DISK.IMG", image);
  writeFile(dir.path() / "OUTSIDE.TXT", {'k', 'e', 'e', 'p'});
  fs::create_directory(dir.path() / "OUT");
  const std::string before = snapshotOutside(dir.path(), "OUT");

  std::vector<std::string> args = {"DISK.IMG", "OUT"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = runFlopex(args, dir.path(), {"LANG=C"});
  const auto took = std::chrono::steady_clock::now() - start;
  const fs::path out = dir.path() / "OUT";
  const std::string tree = "output:\n" + run.output + "target:\n" + snapshotTree(out);

  EXPECT_LT(took, kRunLimit) << c.name << ": the run took too long\n" << tree;
  EXPECT_EQ(snapshotOutside(dir.path(), "OUT"), before)
      << c.name << ": something outside the target changed\n"
      << tree;

  std::vector<std::string> results;
  const std::string result = lineOf(run.output, kResultLines, results);
  EXPECT_EQ(results.size(), 1u) << c.name << ": expected exactly one result line\n" << tree;
  if (c.outcomes.empty()) {
    EXPECT_FALSE(result.empty()) << c.name << ": no result message\n" << tree;
    EXPECT_NE(result, kNotImage) << tree;
    EXPECT_EQ(run.exitCode, exitStatusAfter(result)) << c.name << "\n" << tree;
  } else {
    bool matched = false;
    std::string allowed;
    for (const Outcome& o : c.outcomes) {
      matched = matched || (o.message == result && o.exitCode == run.exitCode);
      allowed += "\"" + o.message + "\" (exit " + std::to_string(o.exitCode) + ") ";
    }
    EXPECT_TRUE(matched) << c.name << ": got \"" << result << "\" (exit " << run.exitCode
                         << "), expected one of " << allowed << "\n"
                         << tree;
  }
  // The result message ends the single-image run's output, followed only
  // by the lines that name what is damaged.
  if (!result.empty()) {
    std::string output = run.output;
    std::erase(output, '\r');
    std::string ending = result + "\n";
    for (const std::string& line : c.damageLines) ending += line + "\n";
    EXPECT_TRUE(output.ends_with(ending))
        << c.name << ": the output does not end with the result and these damage lines:\n"
        << ending << tree;
  }

  for (const std::string& path : c.complete) {
    ASSERT_TRUE(fs::is_regular_file(out / path)) << c.name << ": " << path << " missing\n" << tree;
    EXPECT_EQ(readText(out / path), imageFiles().at(path)) << c.name << ": " << path << " differs\n"
                                                           << tree;
  }
  for (const auto& [path, bytes] : c.contents) {
    ASSERT_TRUE(fs::is_regular_file(out / path)) << c.name << ": " << path << " missing\n" << tree;
    EXPECT_EQ(readText(out / path), bytes) << c.name << ": " << path << " differs\n" << tree;
  }
  for (const std::string& path : c.present) {
    EXPECT_TRUE(entryExists(out / path)) << c.name << ": " << path << " missing\n" << tree;
  }
  for (const std::string& path : c.missing) {
    EXPECT_FALSE(entryExists(out / path)) << c.name << ": " << path << " should not exist\n"
                                          << tree;
  }
  // A partly written file holds the start of its data, never more.
  for (const std::string& path : c.present) {
    if (imageFiles().count(path) == 0 || !fs::is_regular_file(out / path)) continue;
    const std::string got = readText(out / path);
    const std::string& whole = imageFiles().at(path);
    if (c.outcomes.size() == 1 && c.outcomes[0].message == kOk) {
      EXPECT_EQ(got.size(), whole.size()) << c.name << ": " << path << " was not completed\n"
                                          << tree;
    } else {
      EXPECT_LE(got.size(), whole.size()) << c.name << ": " << path << "\n" << tree;
      EXPECT_EQ(got, whole.substr(0, got.size()))
          << c.name << ": " << path << " does not hold its first bytes\n"
          << tree;
    }
  }
  if (c.aTxtTime) {
    struct stat st {};
    ASSERT_EQ(::stat((out / "A.TXT").c_str(), &st), 0) << tree;
    EXPECT_EQ(st.st_mtime, localTime(*c.aTxtTime))
        << c.name << ": A.TXT is not dated as the nearest valid time\n"
        << tree;
  }
  if (!c.outputHas.empty()) {
    EXPECT_NE(run.output.find(c.outputHas), std::string::npos) << c.name << "\n" << tree;
  }
  checkCreatedKinds(out, image.size(), tree);
}

TEST(HostileImages, EveryCaseFailsCleanlyInsideTheTarget) {
  if (!fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  ASSERT_TRUE(flopexBinaryExists());
  const ImageBytes& base = baseImage().bytes;
  ASSERT_FALSE(base.empty());
  {
    // The unchanged image expands completely: the cases start from a good one.
    SCOPED_TRACE("unchanged image");
    runCase(allComplete("Unchanged", [](ImageBytes&) {}), base);
  }
  for (const HostileCase& c : hostileCases()) runCase(c, base);
}

}  // namespace
}  // namespace flopex::testing
