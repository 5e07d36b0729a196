// The whole program over an image on an in-memory disk: recognition, the
// target, the FAT12 walk, the files, DISKVOL.TXT; with /G, without it, with
// the long names of /W, and the listing of /I. After each run the promises
// are checked against what the disk recorded, and a broken one aborts:
//   containment: everything made or changed lies under C:\OUT, and the
//     image is unchanged;
//   safe names: every made name is one component (not empty, not . or ..,
//     no /, \, : or NUL) and the tree is no deeper than a path can be;
//   bounded work: host calls bounded, no file larger than the imaged
//     diskette, every handle closed and none used after its close;
//   consent: over a target that already holds files, a directory and a
//     device under the names the seeds use, nothing of them changes without
//     /O, as there is no keyboard to answer Yes.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/image_recognition.h"
#include "core/run_state.h"
#include "core/tree_expansion.h"
#include "formats/format_table.h"
#include "fuzz/fuzz_support.h"
#include "dos/console.h"
#include "dos/dos_names.h"
#include "dos/runtime_error.h"

namespace {

using namespace flopex;

constexpr const char* kTargetName = "OUT";
constexpr const char* kTarget = "C:\\OUT";
// More than any diskette holds, so that a sound image expands whole, and
// little enough that a hostile one cannot fill the memory.
constexpr int32_t kFreeSpace = 4 << 20;
// Host calls a run may make: a 2.88M diskette of 512-byte clusters read
// sector by sector stays far below this.
constexpr uint64_t kMaxHostCalls = 200000;
// The target, the deepest level made and a file in it.
constexpr size_t kMaxComponents = 1 + kMaxDirectoryDepth + 1;

// The largest file the imaged diskette can hold: all its sectors, as its
// boot sector counts them, or the image file itself where that is longer.
uint64_t diskBytes(const uint8_t* data, size_t size) {
  MemoryHost dos;
  fuzz::putImage(dos, data, size);
  Console console(dos);
  RunState run(dos, console, formatTable());
  std::string name = fuzz::kImageName;
  recogniseImage(run, name);
  const DiskGeometry& g = run.previousLayout.geometry;
  return std::max<uint64_t>(uint64_t{g.totalSectors} * g.bytesPerSector, size);
}

bool underTarget(const std::vector<std::string>& components) {
  return !components.empty() && components[0] == kTargetName;
}

void checkCreated(const MemoryHost& dos) {
  size_t targetsMade = 0;
  for (const auto& made : dos.created()) {
    fuzz::require(underTarget(made.components), "made outside the target: " + made.path);
    if (made.components.size() == 1) {
      fuzz::require(made.kind == MemoryHost::Created::Kind::Directory,
                    "the target itself was written as a file");
      ++targetsMade;
      continue;
    }
    fuzz::require(made.components.size() <= kMaxComponents, "made too deep: " + made.path);
    for (size_t i = 1; i < made.components.size(); ++i) {
      fuzz::require(isSafeComponent(made.components[i]), "unsafe name made: " + made.path);
    }
  }
  fuzz::require(targetsMade <= 1, "the target was made twice");
}

// Everything on the disk: outside the target only the root and the image,
// unchanged; inside, no file the run wrote larger than the diskette.
void checkTree(const MemoryEntry& directory, const std::vector<uint8_t>& image, uint64_t largest,
               const std::set<std::string>& notWritten) {
  for (const auto& [name, child] : directory.children) {
    const std::vector<std::string> components = child->components();
    if (!underTarget(components)) {
      fuzz::require(components.size() == 1 && name == fuzz::kImageName && child->isFile(),
                    "an entry appeared outside the target: " + child->path());
      fuzz::require(child->bytes == image, "the image file was changed");
      continue;
    }
    fuzz::require(components.size() <= kMaxComponents, "tree too deep: " + child->path());
    if (child->isFile() && notWritten.count(child->path()) == 0) {
      fuzz::require(child->bytes.size() <= largest,
                    "file larger than the imaged diskette: " + child->path());
    }
    if (child->isDirectory()) checkTree(*child, image, largest, notWritten);
  }
}

// What stands in the target before the run, when it is not empty.
struct Existing {
  const char* path;
  MemoryEntry::Kind kind;
};
constexpr Existing kExisting[] = {
    {"C:\\OUT\\README.TXT", MemoryEntry::Kind::File},
    {"C:\\OUT\\SUB\\A.TXT", MemoryEntry::Kind::File},
    {"C:\\OUT\\DATA.BIN", MemoryEntry::Kind::Directory},
    {"C:\\OUT\\CLUSTER.BIN", MemoryEntry::Kind::Special},
};
const std::vector<uint8_t> kExistingBytes{'k', 'e', 'e', 'p', '\r', '\n'};

void putExisting(MemoryHost& dos) {
  for (const Existing& e : kExisting) {
    switch (e.kind) {
      case MemoryEntry::Kind::File: dos.addFile(e.path, kExistingBytes); break;
      case MemoryEntry::Kind::Directory: dos.addDirectory(e.path); break;
      case MemoryEntry::Kind::Special: dos.addSpecial(e.path); break;
    }
  }
}

void checkExisting(const MemoryHost& dos) {
  for (const Existing& e : kExisting) {
    const MemoryEntry* entry = dos.find(e.path);
    fuzz::require(entry != nullptr && entry->kind == e.kind,
                  std::string("an existing entry was replaced: ") + e.path);
    if (e.kind == MemoryEntry::Kind::File) {
      fuzz::require(entry->bytes == kExistingBytes,
                    std::string("an existing file changed without consent: ") + e.path);
    }
  }
}

void runOnce(const std::vector<uint8_t>& image, uint64_t largest,
             const std::vector<std::string>& arguments, bool writes, bool existing = false) {
  MemoryHost dos;
  dos.addFile(fuzz::kImageName, image);
  dos.setFreeSpace(kFreeSpace);
  if (existing) putExisting(dos);
  int exitCode = -1;
  try {
    exitCode = runProgram(dos, arguments);
  } catch (const RuntimeError& error) {
    // A fatal stop is an honest end of the run; the promises still hold.
    exitCode = error.number;
  }
  fuzz::require(exitCode >= 0, "no exit code");
  fuzz::require(dos.callCount() <= kMaxHostCalls,
                "unbounded work: " + std::to_string(dos.callCount()) + " host calls");
  fuzz::require(dos.openHandles() == 0, "a handle was left open");
  fuzz::require(dos.handleMisuses() == 0, "a handle was used that was not open");
  if (!writes) fuzz::require(dos.created().empty(), "the listing made something");
  checkCreated(dos);
  std::set<std::string> notWritten;
  if (existing) {
    for (const Existing& e : kExisting) notWritten.insert(e.path);
  }
  checkTree(dos.root(), image, largest, notWritten);
  if (existing) checkExisting(dos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image(data, data + size);
  const uint64_t largest = diskBytes(data, size);
  runOnce(image, largest, {fuzz::kImageName, kTarget, "/G"}, true);
  runOnce(image, largest, {fuzz::kImageName, kTarget}, true);
  runOnce(image, largest, {fuzz::kImageName, "/I"}, false);
  // Long names are the image's own words for the host: the same promises.
  runOnce(image, largest, {fuzz::kImageName, kTarget, "/G", "/W"}, true);
  runOnce(image, largest, {fuzz::kImageName, "/I", "/W"}, false);
  runOnce(image, largest, {fuzz::kImageName, kTarget, "/G"}, true, true);
  // Deleted entries brought back (/U) are held to the same promises, also
  // over a target that holds files already.
  runOnce(image, largest, {fuzz::kImageName, kTarget, "/G", "/U"}, true);
  runOnce(image, largest, {fuzz::kImageName, kTarget, "/U", "/W"}, true);
  runOnce(image, largest, {fuzz::kImageName, "/I", "/U", "/W"}, false);
  runOnce(image, largest, {fuzz::kImageName, kTarget, "/G", "/U"}, true, true);
  return 0;
}
