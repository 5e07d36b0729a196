// /R over the in-memory disk: what the conversion leaves in the tree, name
// by name, and that it gives back every handle it took.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "tests/fakes/memory_host.h"
#include "tests/support/compressed_writers.h"

namespace flopex {
namespace {

using testing::Bytes;

// Only the top level is listed, in the order the children are stored. The comparison with
// namesAfter is element by element, so expected lists must follow that order: DISK.IMA before
// DISK.IMG.
std::vector<std::string> rootNames(const MemoryHost& disk) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : disk.root().children) names.push_back(name);
  return names;
}

struct Case {
  const char* label;
  // Needs at least two arguments, because the loop looks at args[1] to decide whether to build
  // SUB. The loop appends /E itself.
  std::vector<std::string> args;
  int32_t freeBytes;
  // Set up before the run: an existing file of that name, with these bytes.
  std::string existing;
  int exitCode;
  std::string resultLine;
  std::vector<std::string> namesAfter;
  // The file that must hold the raw diskette afterwards; "" for none.
  std::string converted;
};

TEST(ConversionOverMemoryDisk, WhatIsLeftInTheTree) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 31);
  const Bytes container = testing::writeHdCopy(raw, testing::HdCopyVersion::V17x, 18);
  const std::string ok = "  Convert image file success.\n";
  // The raw 1.44M image is 1474560 bytes, so 1474559 in the "no room" case is one byte too few.
  const Case cases[] = {
      {"new output", {"DISK.IMG", "OUT.IMA", "/R"}, 2147483647, "", 0, ok, {"DISK.IMG", "OUT.IMA"},
       "OUT.IMA"},
      {"default name", {"DISK.IMG", "/R"}, 2147483647, "", 0, ok, {"DISK.IMA", "DISK.IMG"},
       "DISK.IMA"},
      {"an existing output in other case is replaced under its own name",
       {"DISK.IMG", "OUT.IMA", "/R", "/O"}, 2147483647, "out.ima", 0, ok, {"DISK.IMG", "out.ima"},
       "out.ima"},
      {"free space the disk cannot tell counts as the most there is", {"DISK.IMG", "OUT.IMA", "/R"}, -1, "",
       0, ok, {"DISK.IMG", "OUT.IMA"}, "OUT.IMA"},
      {"no room", {"DISK.IMG", "OUT.IMA", "/R"}, 1474559, "", 2, "  Disk full.\n", {"DISK.IMG"}, ""},
      {"no room beside an existing output", {"DISK.IMG", "OUT.IMA", "/R", "/O"}, 1000, "OUT.IMA", 2,
       "  Disk full.\n", {"DISK.IMG", "OUT.IMA"}, ""},
      {"a directory that exists takes the file", {"DISK.IMG", "SUB\\OUT.IMA", "/R"}, 2147483647,
       "", 0, ok, {"DISK.IMG", "SUB"}, "SUB\\OUT.IMA\\DISK.IMA"},
      {"a directory where the file goes is not replaced", {"DISK.IMG", "SUB", "/R", "/O"},
       2147483647, "", 2, "  Disk write error.\n", {"DISK.IMG", "SUB"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryHost disk;
    disk.addFile("DISK.IMG", container);
    if (!c.existing.empty()) disk.addFile(c.existing, {'o', 'l', 'd'});
    // SUB\DISK.IMA and SUB\OUT.IMA are directories.
    if (c.args[1].starts_with("SUB")) {
      // With SUB\OUT.IMA as the output argument, the result goes one level deeper, into that
      // directory as DISK.IMA. With SUB alone, the target would be SUB\DISK.IMA, which the next
      // line makes a directory, so the write has to fail.
      disk.addDirectory("SUB\\OUT.IMA");
      disk.addDirectory("SUB\\DISK.IMA");
    }
    disk.setFreeSpace(c.freeBytes);
    std::vector<std::string> args = c.args;
    args.push_back("/E");
    EXPECT_EQ(runProgram(disk, args), c.exitCode);
    EXPECT_TRUE(disk.output().ends_with(c.resultLine)) << disk.output();
    EXPECT_EQ(rootNames(disk), c.namesAfter);
    // Both directories are still the only children even after success, since the converted file
    // lands inside SUB\OUT.IMA. A third child is a leftover.
    if (const MemoryEntry* sub = disk.find("SUB")) {
      EXPECT_EQ(sub->children.size(), 2u) << "a temporary file was left in SUB";
    }
    if (!c.converted.empty()) {
      // Must be an ASSERT, as the next line dereferences the result. A failure here ends the whole
      // test, including the cases not yet run.
      ASSERT_NE(disk.find(c.converted), nullptr);
      EXPECT_TRUE(disk.find(c.converted)->bytes == raw);
    } else if (!c.existing.empty()) {
      // A conversion that fails must leave the old output untouched, even with /O given.
      EXPECT_TRUE(disk.find(c.existing)->bytes == Bytes({'o', 'l', 'd'}));
    }
    // Checked for the failing cases too, so the error paths must also close what they opened.
    EXPECT_EQ(disk.openHandles(), 0u);
    EXPECT_EQ(disk.handleMisuses(), 0u);
  }
}

}  // namespace
}  // namespace flopex
