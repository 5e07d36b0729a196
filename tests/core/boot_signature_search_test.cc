// The boot-sector search over files of gigabytes, below and beyond what
// 32-bit positions reach: sparse files on the host, so that gigabytes cost
// no disk space.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <span>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/disk_geometry.h"
#include "formats/boot_sector_search.h"
#include "platform/posix/posix_host.h"
#include "tests/support/temp_dir.h"

namespace flopex::testing {
namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

// A sparse file of zeros of the length, with the bytes put at the offsets.
std::string sparseFile(const std::filesystem::path& dir, int64_t length,
                       const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& bytes) {
  const std::string path = (dir / "BIG.DAT").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, length), 0);
  for (const auto& [offset, data] : bytes) {
    EXPECT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
  }
  ::close(fd);
  return path;
}

// The host's services, counting the reads of the search.
class CountedReads : public PosixHost {
 public:
  int32_t readUpTo(Handle file, std::span<uint8_t> buffer) override {
    ++reads;
    return PosixHost::readUpTo(file, buffer);
  }
  uint64_t reads = 0;
};

int32_t search(const std::string& path, uint64_t* reads = nullptr) {
  CountedReads dos;
  ImageFile file(dos, path);
  const int32_t found = searchBootSector(file);
  if (reads != nullptr) *reads = dos.reads;
  return found;
}

TEST(LargeFileBootSearch, FindsTheLowestSignatureWith64BitOffsetsInsideTheLimit) {
  const std::vector<uint8_t> signature = {0xEB, 0x3C, 0x90};
  struct Case {
    const char* name;
    int64_t length;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> bytes;
    int32_t expected;
  };
  const int64_t readEnd = int64_t{1} << 20;  // where the first large read ends
  const std::vector<Case> cases = {
      {"across the first read's end", 3 * kGiB, {{readEnd - 1, signature}}, static_cast<int32_t>(readEnd - 1)},
      {"lowest of two", 3 * kGiB, {{kGiB + 5, signature}, {kGiB + 900, signature}}, static_cast<int32_t>(kGiB + 5)},
      {"EBh alone and 90h one byte off", 3 * kGiB, {{100, {0xEB, 0x90}}, {kGiB, signature}}, static_cast<int32_t>(kGiB)},
      {"at the last 32-bit offset", 3 * kGiB, {{INT32_MAX, signature}}, INT32_MAX},
      {"only past the 32-bit offsets", 3 * kGiB, {{int64_t{INT32_MAX} + 1, signature}}, -1},
      {"only in the last two bytes", 2 * kGiB, {{2 * kGiB - 2, {0xEB, 0x00}}}, -1},
      {"below 2 GiB, across the first read's end", kGiB, {{readEnd - 2, signature}}, static_cast<int32_t>(readEnd - 2)},
      {"below 2 GiB, in its last three bytes", kGiB, {{kGiB - 3, signature}}, static_cast<int32_t>(kGiB - 3)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(search(sparseFile(dir.path(), c.length, c.bytes)), c.expected) << c.name;
  }
}

// Files below and above what 32-bit positions reach are read the same
// way: in large sequential reads, as fast as the file can be read.
TEST(LargeFileBootSearch, GibibytesOfZerosAreSearchedInLargeReads) {
  for (const int64_t length : {kGiB, 4 * kGiB}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string path = sparseFile(dir.path(), length, {});
    const auto start = std::chrono::steady_clock::now();
    uint64_t reads = 0;
    EXPECT_EQ(search(path, &reads), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    std::cout << "search of " << length / kGiB << " GiB of zeros: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms in "
              << reads << " reads\n";
    // At most the 2 GiB that 32-bit positions reach, at least 64 KiB a read
    // (the time depends on what else the machine does; the reads do not).
    const int64_t searched = std::min<int64_t>(length, 2 * kGiB);
    EXPECT_LE(reads, static_cast<uint64_t>(searched / (64 << 10)) + 2);
    EXPECT_LT(took, std::chrono::seconds(20));
  }
}

}  // namespace
}  // namespace flopex::testing
