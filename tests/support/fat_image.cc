/*
 * Builds FAT12 diskette images with mkfs.fat and mtools, and extracts images with mcopy as the
 * reference for comparison. A layout is checked, formatted, verified by its boot sector and then
 * filled, directories before files. On the way out, a small reader of the raw directory entries
 * supplies the exact 8.3 names; extracted entries are renamed to them and the directories dated
 * again. Both directions share one mtools environment and one conversion of local time, so dates
 * agree as long as the time zone stays the same. Tool failures are recorded as test failures, not
 * thrown.
 */
#include "tests/support/fat_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"

namespace flopex::testing {
namespace {

// The layouts DOS formats diskettes with; mkfs.fat is told every field so
// that its own defaults (which differ between versions) do not matter.
// The 1232K diskette is the one of 77 cylinders of 8 sectors of 1024 bytes;
// the 160K, 180K and 320K ones are DOS 1's and 2's fixed layouts.
constexpr FatGeometry kGeometries[] = {
    {160, 0xFE, 8, 1, 64, 1, 512, 1},     {180, 0xFC, 9, 1, 64, 2, 512, 1},
    {320, 0xFF, 8, 2, 112, 1, 512, 2},    {360, 0xFD, 9, 2, 112, 2, 512, 2},
    {720, 0xF9, 9, 2, 112, 3, 512, 2},    {1200, 0xF9, 15, 1, 224, 7, 512, 2},
    {1232, 0xFE, 8, 1, 192, 2, 1024, 2},  {1440, 0xF0, 18, 1, 224, 9, 512, 2},
    {2880, 0xF0, 36, 2, 240, 9, 512, 2},
};

// What the layout asks of the parameter block, the capacity's own where
// it asks nothing.
struct AskedBlock {
  int bytesPerSector;
  int fatCount;
  int rootEntries;
};
// A zero in the layout means the capacity's own value. The geometry table holds no FAT count, so
// that default is 2 here. A 1440K layout asking for one FAT gives 512 bytes, 1 FAT and 224 root
// entries.
AskedBlock askedBlock(const FatImageLayout& layout, const FatGeometry& g) {
  return {layout.bytesPerSector != 0 ? layout.bytesPerSector : g.bytesPerSector,
          layout.fatCount != 0 ? layout.fatCount : 2,
          layout.rootEntries != 0 ? layout.rootEntries : g.rootEntries};
}

// Compares against a to z directly instead of using toupper, so the locale plays no part and bytes
// above 0x7F stay as they are.
std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A "/"-separated path of 8.3 names: mcopy would quietly turn anything
// longer, or a name with a blank or a character DOS refuses, into a mangled
// "~1" name with a long name beside it, which no test means to ask for.
bool isShortNamePath(const std::string& path) {
  std::istringstream components(path);
  for (std::string part; std::getline(components, part, '/');) {
    // Splitting at the first dot leaves a second one in the extension, where it is refused: A.B.C
    // gives the base A and the extension B.C. A leading or doubled slash gives an empty base,
    // refused as well.
    const size_t dot = part.find('.');
    const std::string base = part.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos ||
        part.find_first_of(" \"*+,/:;<=>?[\\]|") != std::string::npos ||
        std::any_of(part.begin(), part.end(), [](char c) { return c >= 0 && c < 0x20; })) {
      return false;
    }
  }
  // getline reports no empty component after a trailing slash, so SUB/ would pass the loop as SUB.
  // The empty path yields no component at all and is caught here too.
  return !path.empty() && path.back() != '/';
}

// Keeps the low eight bits and pads to two digits, so 5 becomes 0x05. mkfs.fat takes the media
// byte in this form.
std::string hexByte(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(value >> 4) & 0xF] + kDigits[value & 0xF];
}

std::string commandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

// Runs one tool; a failure fails the test with the tool's own words.
bool runTool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const RunResult r = runHostTool(argv, env);
  if (r.exitCode == 0) return true;
  ADD_FAILURE() << commandText(argv) << " failed (exit " << r.exitCode << "):\n" << r.output;
  return false;
}

// The environment of every mtools call here: no geometry checks against a
// drive table, no VFAT long names where mtools can do without, and "now"
// fixed so that mmd dates the directories it makes.
std::vector<std::string> mtoolsEnvironment() {
  // The epoch is the host time of the local date, so mmd, turning it back in the same zone, stores
  // the same clock time whatever that zone is.
  const time_t dirTime =
      localTime(kFatDirectoryTime.year, kFatDirectoryTime.month, kFatDirectoryTime.day,
                kFatDirectoryTime.hour, kFatDirectoryTime.minute, kFatDirectoryTime.second);
  return {"MTOOLS_SKIP_CHECK=1", "MTOOLS_NO_VFAT=1",
          "SOURCE_DATE_EPOCH=" + std::to_string(static_cast<long long>(dirTime))};
}

// Low byte first, so 00 02 reads as 0x200 or 512. at() throws past the end of the image instead of
// reading beyond it.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// mkfs.fat is trusted for the layout only after its boot sector shows it.
bool bootSectorMatches(const std::vector<uint8_t>& image, const FatGeometry& g,
                       const AskedBlock& asked) {
  // Mismatches are gathered so that one failure message shows them together.
  std::ostringstream problems;
  // The size is checked first because the fixed offsets below, up to 511, are read without a bound
  // check.
  if (image.size() != static_cast<size_t>(g.kilobytes) * 1024) {
    problems << " size " << image.size();
  } else {
    if (image[0] != 0xEB || image[2] != 0x90) problems << " jump " << hexByte(image[0]);
    if (le16(image, 11) != asked.bytesPerSector) problems << " bytes/sector " << le16(image, 11);
    if (image[13] != g.sectorsPerCluster) problems << " sectors/cluster " << int{image[13]};
    if (le16(image, 14) != 1) problems << " reserved " << le16(image, 14);
    if (image[16] != asked.fatCount) problems << " FATs " << int{image[16]};
    if (le16(image, 17) != asked.rootEntries) problems << " root entries " << le16(image, 17);
    // The sector count follows the sector size asked for: 1440K is 2880 sectors of 512 bytes but
    // 1440 of 1024.
    if (le16(image, 19) != g.kilobytes * 1024 / asked.bytesPerSector) {
      problems << " sectors " << le16(image, 19);
    }
    if (image[21] != g.media) problems << " media " << hexByte(image[21]);
    // The FAT's size follows from the sector size; only the standard one is known.
    if (asked.bytesPerSector == g.bytesPerSector && le16(image, 22) != g.sectorsPerFat) {
      problems << " sectors/FAT " << le16(image, 22);
    }
    if (le16(image, 24) != g.sectorsPerTrack) problems << " sectors/track " << le16(image, 24);
    if (le16(image, 26) != g.heads) problems << " heads " << le16(image, 26);
    if (image[510] != 0x55 || image[511] != 0xAA) problems << " no 55AA";
  }
  if (problems.str().empty()) return true;
  ADD_FAILURE() << "mkfs.fat wrote a non-standard " << g.kilobytes
                << "K boot sector:" << problems.str();
  return false;
}

FatFile makeFile(std::string path, std::string contents, int year, int month, int day, int hour,
                 int minute, int second) {
  FatFile f;
  f.path = std::move(path);
  f.contents = std::move(contents);
  f.year = year;
  f.month = month;
  f.day = day;
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  return f;
}

std::filesystem::path makeScratchDir(const std::filesystem::path& workDir) {
  std::error_code ec;
  std::filesystem::create_directories(workDir, ec);
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer with a closing
  // zero. An error from create_directories is not looked at, as mkdtemp then fails and the empty
  // path tells the caller.
  std::string pattern = (workDir / "fatimage-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return buffer.data();
}

// Sets access and modification time alike. A symbolic link is dated itself, not its target.
bool setMtime(const std::filesystem::path& path, const timespec& mtime) {
  const timespec times[2] = {mtime, mtime};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The 8.3 names in the directories of a raw FAT12 image, read straight from
// its entries, so that the reference extraction can name what it extracted
// exactly as the entries do.
class RawFatDirectories {
 public:
  // Turns the parameter block into byte offsets. On a standard 1440K image the root starts after 1
  // reserved sector and 2 FATs of 9, at 19 * 512 = 9728; its 224 entries take 7168 bytes, so the
  // data starts at 16896. An image too short for a boot sector leaves valid_ false.
  explicit RawFatDirectories(std::vector<uint8_t> image) : image_(std::move(image)) {
    if (image_.size() < 512) return;
    bytesPerSector_ = le16(image_, 11);
    sectorsPerCluster_ = image_[13];
    const size_t reserved = le16(image_, 14);
    const size_t fats = image_[16];
    rootEntries_ = le16(image_, 17);
    const size_t sectorsPerFat = le16(image_, 22);
    // A zero sector size would divide by zero in the rounding below, and a zero cluster size would
    // give clusters without entries.
    if (bytesPerSector_ == 0 || sectorsPerCluster_ == 0) return;
    fatStart_ = reserved * bytesPerSector_;
    rootStart_ = (reserved + fats * sectorsPerFat) * bytesPerSector_;
    const size_t rootBytes = rootEntries_ * 32;
    // The data area begins on a sector boundary, so a root that ends inside a sector is rounded up
    // to the next one.
    dataStart_ = rootStart_ + (rootBytes + bytesPerSector_ - 1) / bytesPerSector_ * bytesPerSector_;
    valid_ = true;
  }

  // Names of the files and directories in the directory at a "/"-separated
  // path of 8.3 names ("" for the root); nullopt when there is none.
  std::optional<std::vector<std::string>> names(const std::string& dirPath) const {
    if (!valid_) return std::nullopt;
    // The walk starts at the root and replaces entries with the next directory's at each
    // component, so the empty path gives the root itself. The comparison is exact, so dirPath must
    // be spelled as the entries are.
    std::vector<Entry> entries = rootDirectory();
    std::istringstream components(dirPath);
    for (std::string part; std::getline(components, part, '/');) {
      if (part.empty()) continue;
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry& e) { return e.isDirectory && e.name == part; });
      if (it == entries.end()) return std::nullopt;
      // The cluster number is passed by value before the assignment replaces the list that it
      // points into; it must not be used after this.
      entries = subdirectory(it->firstCluster);
    }
    std::vector<std::string> result;
    for (const Entry& e : entries) result.push_back(e.name);
    return result;
  }

 private:
  struct Entry {
    std::string name;
    bool isDirectory;
    uint16_t firstCluster;
  };

  // Entries of one directory's bytes, up to the first never-used one.
  void scan(size_t start, size_t count, std::vector<Entry>& out) const {
    for (size_t i = 0; i < count; ++i) {
      const size_t at = start + i * 32;
      // An image cut short ends the scan instead of being read past its end.
      if (at + 32 > image_.size()) return;
      const uint8_t first = image_[at];
      // A zero first byte marks an entry never used, with none in use after it in the directory.
      if (first == 0x00) return;
      const uint8_t attributes = image_[at + 11];
      // 0xE5 marks a deleted entry, and a leading dot the directory's links to itself and its
      // parent. The 0x08 bit is set in volume labels and also in VFAT long name entries, whose
      // attribute is 0x0F, so one test drops both.
      if (first == 0xE5 || first == '.' || (attributes & 0x08) != 0) continue;
      std::string name(image_.begin() + at, image_.begin() + at + 8);
      std::string ext(image_.begin() + at + 8, image_.begin() + at + 11);
      // A name that really begins with 0xE5 is stored with 0x05 there, since 0xE5 would mean
      // deleted.
      if (name[0] == '\x05') name[0] = static_cast<char>(0xE5);
      // Fields are padded with blanks. For a field of blanks alone find_last_not_of returns npos,
      // and npos + 1 wraps to 0, so the whole field is erased and NOEXT gets no dot.
      name.erase(name.find_last_not_of(' ') + 1);
      ext.erase(ext.find_last_not_of(' ') + 1);
      if (!ext.empty()) name += "." + ext;
      out.push_back({name, (attributes & 0x10) != 0, le16(image_, at + 26)});
    }
  }

  // The FAT12 root is a fixed area before the data, not a cluster chain, so it is read in one
  // scan.
  std::vector<Entry> rootDirectory() const {
    std::vector<Entry> out;
    scan(rootStart_, rootEntries_, out);
    return out;
  }

  std::vector<Entry> subdirectory(uint16_t cluster) const {
    std::vector<Entry> out;
    const size_t clusterBytes = bytesPerSector_ * sectorsPerCluster_;
    // Clusters already visited end the walk, so a chain that loops back on itself cannot run for
    // ever.
    std::set<uint16_t> seen;
    // Values below 2 name no data cluster, and those from 0xFF0 up are reserved, bad or end marks.
    while (cluster >= 2 && cluster < 0xFF0 && seen.insert(cluster).second) {
      // Numbering starts at 2, so cluster 2 lies right at dataStart_.
      scan(dataStart_ + (cluster - 2) * clusterBytes, clusterBytes / 32, out);
      // FAT12 packs two 12-bit entries into three bytes. Cluster 4 reads the word at byte 6 and
      // keeps its low 12 bits; cluster 5 reads the word at byte 7 and keeps its high 12 bits.
      const size_t at = fatStart_ + cluster + cluster / 2;
      if (at + 2 > image_.size()) break;
      const uint16_t word = le16(image_, at);
      cluster = (cluster & 1) != 0 ? static_cast<uint16_t>(word >> 4)
                                   : static_cast<uint16_t>(word & 0xFFF);
    }
    return out;
  }

  std::vector<uint8_t> image_;
  // While this is false the offsets below mean nothing and names() returns nullopt.
  bool valid_ = false;
  size_t bytesPerSector_ = 0;
  size_t sectorsPerCluster_ = 0;
  size_t rootEntries_ = 0;
  // These starts are byte offsets into image_, not sector numbers.
  size_t fatStart_ = 0;
  size_t rootStart_ = 0;
  size_t dataStart_ = 0;
};

// The 8.3 name of an extracted entry that mcopy named otherwise (a VFAT long
// name, or lower case from the entry's case flags): mshortname knows which
// entry it is, the raw entries give its exact name. mshortname leaves out the
// dot of a one-letter extension ("A.B" comes back as "AB"), so a raw name
// that equals its answer once the dot is dropped is taken too. Empty when it
// cannot tell.
std::string shortNameOf(const std::filesystem::path& image, const std::string& dosPath,
                        const std::vector<std::string>& rawNames) {
  // fatToolsAvailable does not ask for mshortname, so its absence is handled here: the caller then
  // keeps mcopy's name.
  if (findHostTool("mshortname").empty()) return {};
  const RunResult r =
      runHostTool({"mshortname", "-i", image.string(), dosPath}, mtoolsEnvironment());
  const std::string line = r.output.substr(0, r.output.find('\n'));
  if (r.exitCode != 0 || line.rfind("::/", 0) != 0) return {};
  // The answer is a full path, of which the last component counts: ::/SUB/AB gives AB.
  const std::string answer = line.substr(line.rfind('/') + 1);
  // Exact matches are tried over the whole list first, so that a real AB is not mistaken for A.B
  // when a directory holds both.
  for (const std::string& n : rawNames) {
    if (n == answer) return n;
  }
  for (const std::string& n : rawNames) {
    std::string undotted = n;
    const size_t dot = undotted.find('.');
    if (dot != std::string::npos) undotted.erase(dot, 1);
    if (undotted == answer) return n;
  }
  return {};
}

}  // namespace

// A linear congruential generator in wrapping 32-bit arithmetic, so a seed gives the same bytes on
// any host. Bits 16 to 23 are taken because the lowest bits of such a generator repeat quickly.
// Seed 0 starts x at 1, steps to 0x41C67EA6 and yields 0xC6 first.
std::string bytePattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  return s;
}

time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so July 1995 is 95 and 6. mktime carries
  // out-of-range fields over into the next unit instead of refusing them.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime find out itself whether daylight saving time applies on that
  // date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

const FatGeometry* fatGeometry(int kilobytes) {
  for (const FatGeometry& g : kGeometries) {
    // The pointer leads into the constant table, so the caller may keep it and must not free it.
    if (g.kilobytes == kilobytes) return &g;
  }
  return nullptr;
}

bool fatToolsAvailable() {
  // mdir is needed by extractWithMcopy to tell an empty root from a real failure.
  for (const char* tool : {"mkfs.fat", "mcopy", "mmd", "mattrib", "mdir"}) {
    if (findHostTool(tool).empty()) return false;
  }
  return true;
}

// The capacity, the tools and the names are checked before anything is made on the host. From then
// on each failed step returns an empty vector, with the failure already recorded.
std::vector<uint8_t> buildFatImage(const FatImageLayout& layout, const std::filesystem::path& workDir) {
  const FatGeometry* g = fatGeometry(layout.kilobytes);
  if (g == nullptr) {
    ADD_FAILURE() << "no standard diskette of " << layout.kilobytes << "K";
    return {};
  }
  if (!fatToolsAvailable()) {
    ADD_FAILURE() << "mkfs.fat and mtools are needed to build a FAT image";
    return {};
  }
  for (const std::string& dir : layout.directories) {
    if (!isShortNamePath(dir)) {
      ADD_FAILURE() << "\"" << dir << "\" is not a path of 8.3 names";
      return {};
    }
  }
  for (const FatFile& f : layout.files) {
    if (!isShortNamePath(f.path)) {
      ADD_FAILURE() << "\"" << f.path << "\" is not a path of 8.3 names";
      return {};
    }
  }

  const std::filesystem::path scratch = makeScratchDir(workDir);
  if (scratch.empty()) {
    ADD_FAILURE() << "cannot make a scratch directory in " << workDir;
    return {};
  }
  // The destructor clears the scratch directory on any return from here on. The last return reads
  // the image into memory before this runs.
  struct ScratchRemover {
    std::filesystem::path dir;
    ~ScratchRemover() { removeTreeForcibly(dir); }
  } remover{scratch};

  const std::filesystem::path image = scratch / "disk.img";
  const AskedBlock asked = askedBlock(layout, *g);
  // -C creates the image file. -a turns off alignment, which could move the structures away from
  // the places DOS gives them, and --invariant replaces the random and time-based fields with
  // constants so that equal layouts format alike.
  std::vector<std::string> mkfs{"mkfs.fat",
                                "-C",
                                "-a",
                                "-F",
                                "12",
                                "-f",
                                std::to_string(asked.fatCount),
                                "-S",
                                std::to_string(asked.bytesPerSector),
                                "-R",
                                "1",
                                "-h",
                                "0",
                                "-M",
                                hexByte(g->media),
                                "-g",
                                std::to_string(g->heads) + "/" + std::to_string(g->sectorsPerTrack),
                                "-s",
                                std::to_string(g->sectorsPerCluster),
                                "-r",
                                std::to_string(asked.rootEntries),
                                "--invariant"};
  if (!layout.label.empty()) {
    mkfs.push_back("-n");
    mkfs.push_back(layout.label);
  }
  mkfs.push_back(image.string());
  // mkfs.fat counts its size argument in blocks of 1024 bytes, whatever the sector size, so the
  // capacity goes in unchanged.
  mkfs.push_back(std::to_string(layout.kilobytes));
  if (!runTool(mkfs, {})) return {};
  if (!bootSectorMatches(readFile(image), *g, asked)) return {};

  const std::vector<std::string> env = mtoolsEnvironment();
  const std::string imageArg = image.string();
  // mmd needs the parent to exist, so the layout's order matters: SUB must come before SUB/DEEP.
  // Files follow, when their directories are there.
  for (const std::string& dir : layout.directories) {
    if (!runTool({"mmd", "-i", imageArg, "::" + upperAscii(dir)}, env)) return {};
  }
  for (size_t i = 0; i < layout.files.size(); ++i) {
    const FatFile& f = layout.files[i];
    // Numbered names keep the sources apart when files in different directories share a name.
    const std::filesystem::path source = scratch / ("file" + std::to_string(i));
    writeFile(source, std::vector<uint8_t>(f.contents.begin(), f.contents.end()));
    const timespec mtime{localTime(f.year, f.month, f.day, f.hour, f.minute, f.second), 0};
    if (!setMtime(source, mtime)) {
      ADD_FAILURE() << "cannot date " << source;
      return {};
    }
    const std::string target = "::" + upperAscii(f.path);
    // -m carries the source's modification time into the entry, which is why the source is dated
    // first. The overwrite options keep mcopy from stopping to ask when a name is taken.
    if (!runTool({"mcopy", "-m", "-o", "-D", "o", "-i", imageArg, source.string(), target}, env)) {
      return {};
    }
    std::vector<std::string> attrib{"mattrib", "-i", imageArg};
    if (f.readOnly) attrib.push_back("+r");
    if (f.hidden) attrib.push_back("+h");
    if (f.system) attrib.push_back("+s");
    // Three words are there from the start, so a larger count means a flag was added; a file
    // without flags needs no mattrib run.
    if (attrib.size() > 3) {
      attrib.push_back(target);
      if (!runTool(attrib, env)) return {};
    }
  }
  return readFile(image);
}

FatImageLayout standardLayout(int kilobytes) {
  FatImageLayout layout;
  layout.kilobytes = kilobytes;
  layout.label = "TESTDISK";
  layout.directories = {"SUB", "SUB/DEEP", "SUB/DEEP/DEEPER", "EMPTYDIR"};
  const FatGeometry* g = fatGeometry(kilobytes);
  // An unknown capacity still gets a layout, with 512 as a stand-by cluster size; buildFatImage
  // then reports the capacity.
  const size_t cluster = g != nullptr ? static_cast<size_t>(g->clusterBytes()) : 512;

  layout.files.push_back(makeFile("README.TXT",
                                "This diskette was made for the FLOPEX tests.\r\n"
                                "Every file on it has a date of its own.\r\n",
                                1995, 7, 7, 12, 0, 0));
  // 1980 is the first year a DOS date can hold. The seconds used in this layout are even, so DOS's
  // two-second steps lose nothing.
  layout.files.push_back(makeFile("EMPTY.DAT", "", 1980, 1, 1, 4, 0, 0));
  layout.files.push_back(makeFile("CLUSTER.BIN", bytePattern(cluster, 1), 1989, 11, 9, 18, 57, 58));
  // 61441 is 60 * 1024 + 1, so the last cluster holds a single byte: with 512-byte clusters the
  // file takes 121 of them.
  layout.files.push_back(makeFile("BIG.BIN", bytePattern(61441, 2), 2001, 9, 30, 23, 59, 58));
  FatFile readOnly = makeFile("READONLY.TXT", "Look, don't touch.\r\n", 1992, 2, 29, 6, 30, 2);
  readOnly.readOnly = true;
  layout.files.push_back(readOnly);
  FatFile hidden = makeFile("HIDDEN.TXT", "Nobody sees me.\r\n", 1993, 3, 3, 13, 13, 14);
  hidden.hidden = true;
  layout.files.push_back(hidden);
  FatFile system = makeFile("SYSTEM.BIN", bytePattern(1000, 3), 1994, 4, 4, 4, 4, 4);
  system.system = true;
  layout.files.push_back(system);
  layout.files.push_back(makeFile("NOEXT", "no extension\r\n", 1996, 6, 16, 16, 6, 16));
  layout.files.push_back(makeFile("A.B", "x", 1997, 12, 31, 22, 58, 58));
  layout.files.push_back(makeFile("SUB/NOTE.TXT", "one level down\r\n", 1998, 8, 8, 8, 8, 8));
  // Three full clusters and 17 bytes make a chain of four; at 1440K that is 1553 bytes.
  layout.files.push_back(
      makeFile("SUB/DEEP/DATA.BIN", bytePattern(3 * cluster + 17, 4), 2010, 10, 10, 10, 10, 10));
  layout.files.push_back(
      makeFile("SUB/DEEP/DEEPER/LEAF.TXT", "three levels down\r\n", 2099, 12, 31, 21, 59, 58));
  return layout;
}

void writeExpectedTree(const FatImageLayout& layout, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const std::string& d : layout.directories) {
    std::filesystem::create_directories(dir / upperAscii(d), ec);
  }
  for (const FatFile& f : layout.files) {
    const std::filesystem::path path = dir / upperAscii(f.path);
    writeFile(path, std::vector<uint8_t>(f.contents.begin(), f.contents.end()));
    // Clearing the lowest bit makes the second even, as in a DOS entry: 59 becomes 58.
    const timespec mtime{localTime(f.year, f.month, f.day, f.hour, f.minute, f.second & ~1), 0};
    if (!setMtime(path, mtime)) ADD_FAILURE() << "cannot date " << path;
  }
  // Dated last, deepest first, since filling a directory re-dates it.
  const timespec dirTime{
      localTime(kFatDirectoryTime.year, kFatDirectoryTime.month, kFatDirectoryTime.day,
                kFatDirectoryTime.hour, kFatDirectoryTime.minute, kFatDirectoryTime.second),
      0};
  // Parents are listed before their children, so the reverse order reaches the children first. dir
  // itself is not in the list and is not dated.
  for (auto it = layout.directories.rbegin(); it != layout.directories.rend(); ++it) {
    setMtime(dir / upperAscii(*it), dirTime);
  }
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may fail to reach the disk as late as the close, so the stream is tested after
  // it.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  // Opening a directory as a stream can succeed on some hosts, so the file type is checked as
  // well.
  if (!in || !std::filesystem::is_regular_file(path, ec)) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Works in steps that depend on their order: copy, record names and dates, work out the 8.3 paths,
// rename, then date the directories.
void extractWithMcopy(const std::filesystem::path& image, const std::filesystem::path& outDir) {
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  const std::vector<std::string> env = mtoolsEnvironment();
  const std::vector<std::string> copy{"mcopy", "-s",           "-m",   "-n",
                                      "-i",    image.string(), "::/*", outDir.string()};
  const RunResult copied = runHostTool(copy, env);
  if (copied.exitCode != 0) {
    // mcopy fails on a root without files; that is an empty tree, not an error.
    const RunResult listed = runHostTool({"mdir", "-a", "-b", "-i", image.string(), "::/"}, env);
    // Both conditions are needed: a failing mdir proves nothing about the root, and mcopy's own
    // failure is then reported.
    const bool rootEmpty =
        listed.exitCode == 0 && listed.output.find_first_not_of(" \r\n") == std::string::npos;
    if (!rootEmpty) {
      ADD_FAILURE() << commandText(copy) << " failed (exit " << copied.exitCode << "):\n"
                    << copied.output;
    }
    return;
  }

  // Every extracted entry, parents before children.
  struct Entry {
    std::string rel;  // as extracted, "/"-separated
    bool isDirectory;
    // Taken before any rename, since renaming an entry changes its parent directory's date.
    timespec mtime;
  };
  std::vector<Entry> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(outDir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    entries.push_back(
        {it->path().lexically_relative(outDir).generic_string(), S_ISDIR(st.st_mode), st.st_mtim});
  }
  // Final path of each entry: its parent's final path and its 8.3 name.
  const RawFatDirectories raw(readFile(image));
  // Caches the names of a directory under its final path, so it is read from the image once
  // however many entries it holds. A directory not found is kept as nullopt.
  std::map<std::string, std::optional<std::vector<std::string>>> rawNamesOf;
  std::map<std::string, std::string> finalRel;
  // An empty string means that the entry keeps the name mcopy gave it.
  std::vector<std::string> shorts(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& rel = entries[i].rel;
    const size_t slash = rel.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
    const std::string name = rel.substr(slash == std::string::npos ? 0 : slash + 1);
    // The iterator visits a directory before its contents, so the parent's final path is already
    // in the map.
    const std::string parentFinal = parent.empty() ? "" : finalRel[parent];
    if (rawNamesOf.count(parentFinal) == 0) rawNamesOf[parentFinal] = raw.names(parentFinal);
    const auto& rawNames = rawNamesOf[parentFinal];
    // mshortname is asked just for names missing from the raw entries. A file extracted as
    // lower.txt but stored as LOWER.TXT is missing, and gets LOWER.TXT here.
    if (rawNames && std::find(rawNames->begin(), rawNames->end(), name) == rawNames->end()) {
      // The lookup uses the path as extracted, while the raw names come from the parent's final
      // path.
      shorts[i] = shortNameOf(image, "::/" + rel, *rawNames);
    }
    const std::string finalName = shorts[i].empty() ? name : shorts[i];
    finalRel[rel] = parent.empty() ? finalName : parentFinal + "/" + finalName;
  }
  // Renamed deepest first, so every rename still finds its parent under the
  // name mcopy gave it.
  std::vector<size_t> order(entries.size());
  // Indices are sorted instead of the entries, so that entries and shorts stay in step.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto depth = [&](size_t i) {
    return std::count(entries[i].rel.begin(), entries[i].rel.end(), '/');
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return depth(a) > depth(b); });
  for (const size_t i : order) {
    const std::filesystem::path from = outDir / entries[i].rel;
    const std::filesystem::path to = from.parent_path() / shorts[i];
    if (shorts[i].empty() || from.filename() == shorts[i]) continue;
    // A rename would silently replace an existing file, so a clash is reported and the entry left
    // alone. symlink_status also sees a link whose target is gone.
    if (std::filesystem::exists(std::filesystem::symlink_status(to))) {
      ADD_FAILURE() << "extracting " << image << ": " << to << " exists, cannot rename " << from;
      continue;
    }
    std::filesystem::rename(from, to, ec);
    if (ec) ADD_FAILURE() << "cannot rename " << from << " to " << to << ": " << ec.message();
  }
  // Renaming touched the directories; give them back mcopy's dates.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // Directories are found under their final paths now. Files need no new date, as a rename
    // leaves their own modification time unchanged.
    if (it->isDirectory) setMtime(outDir / finalRel[it->rel], it->mtime);
  }
}

}  // namespace flopex::testing
