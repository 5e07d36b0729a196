// The COPYQM block decoder and side locator, on bytes in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/disk_geometry.h"
#include "core/image_format.h"
#include "core/image_file.h"
#include "core/image_tables.h"
#include "formats/copyqm_blocks.h"
#include "formats/copyqm_format.h"
#include "formats/hdcopy_format.h"
#include "formats/hdcopy_record.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix/posix_host.h"
#include "tests/support/compressed_fixture.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

using namespace flopex::testing;  // NOLINT: the fixture and its helpers

// One side decoded from a stream of blocks, into a buffer with a guard
// byte either side that must stay as it was.
struct BlockCase {
  const char* what;
  Bytes blocks;
  uint32_t leadBytes;  // decoded bytes of the first block that belong to the side before
  size_t sideBytes;
  std::optional<Bytes> side;  // the side after decoding; nothing: the stream is refused
  size_t written = 0;
};

TEST(CopyqmBlocksTest, DecodesOneSide) {
  const Bytes mixed = blocksOf({3, 0x41, 0x42, 0x43, -4, 0x58, 0, 2, 0x78, 0x79});
  // -32768 is negated in 32 bits: 32768 copies, not a refused count.
  Bytes longRun(40000, 0xA5);
  std::fill_n(longRun.begin(), 32768, 0x5A);
  longRun[32768] = 1;
  longRun[32769] = 2;
  const BlockCase cases[] = {
      {"literals and a run", mixed, 0, 7, Bytes{0x41, 0x42, 0x43, 0x58, 0x58, 0x58, 0x58}, 7},
      // The 0 count adds nothing: the next block follows at once.
      {"a zero count", mixed, 0, 9, Bytes{0x41, 0x42, 0x43, 0x58, 0x58, 0x58, 0x58, 0x78, 0x79}, 9},
      {"starts inside a block, stops at the side end", blocksOf({5, 1, 2, 3, 4, 5, -6, 9, 2, 7, 8}),
       3, 4, Bytes{4, 5, 9, 9}, 4},
      {"the stream ends inside the side", blocksOf({-3, 7}), 0, 8,
       Bytes{7, 7, 7, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}, 3},
      {"a run of 32768", Bytes{0x00, 0x80, 0x5A, 0x02, 0x00, 1, 2}, 0, 40000, longRun, 32770},
      {"2 of 5 literal bytes", Bytes{0x05, 0x00, 1, 2}, 0, 40000, std::nullopt},
      {"half a count", Bytes{0x03, 0x00, 1, 2, 3, 0x01}, 0, 40000, std::nullopt},
      {"a run without its byte", Bytes{0xFF, 0xFF}, 0, 40000, std::nullopt},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes buffer(c.sideBytes + 2, 0xA5);
    const auto written =
        decodeCopyqmBlocks(ByteView(c.blocks), c.leadBytes, std::span(buffer).subspan(1, c.sideBytes));
    if (!c.side) {
      EXPECT_FALSE(written);
      continue;
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, c.written);
    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.end() - 1), *c.side);
    EXPECT_EQ(buffer.front(), 0xA5);
    EXPECT_EQ(buffer.back(), 0xA5);
  }
}

class MemorySource final : public CopyqmBlockSource {
 public:
  explicit MemorySource(const Bytes& bytes) : bytes_(bytes) {}
  bool readAt(uint64_t position, std::span<uint8_t> out) override {
    if (position > bytes_.size() || out.size() > bytes_.size() - position) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position), out.size(), out.begin());
    return true;
  }

 private:
  const Bytes& bytes_;
};

TEST(CopyqmBlocksTest, LocatesSidesInsideBlocksThatCrossThem) {
  // Sides of 4 bytes: a literal of 6 ends inside side 1, a run of 9 covers
  // the rest of side 1, all of side 2 and the start of side 3.
  const Bytes stream = blocksOf({6, 1, 2, 3, 4, 5, 6, 0, -9, 7, 1, 8});
  MemorySource source(stream);
  std::array<CopyqmSideStart, 5> starts{};
  const auto scan = locateCopyqmSides(source, 0, static_cast<uint32_t>(stream.size()), 4, starts);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->sidesReached, 4u);  // 16 bytes decoded: side 4 is not in the stream
  EXPECT_EQ(scan->end, stream.size());
  EXPECT_EQ(starts[0].blockPosition, 0u);
  EXPECT_EQ(starts[0].leadBytes, 0u);
  EXPECT_EQ(starts[1].blockPosition, 0u);
  EXPECT_EQ(starts[1].leadBytes, 4u);
  EXPECT_EQ(starts[2].blockPosition, 10u);  // the run, after the 0 count at 8
  EXPECT_EQ(starts[2].leadBytes, 2u);
  EXPECT_EQ(starts[3].blockPosition, 10u);
  EXPECT_EQ(starts[3].leadBytes, 6u);

  std::array<uint8_t, 4> side{};
  for (const auto& [index, expected] : {std::pair<size_t, std::array<uint8_t, 4>>{1, {5, 6, 7, 7}},
                                        {2, {7, 7, 7, 7}},
                                        {3, {7, 7, 7, 8}}}) {
    side.fill(0xA5);
    const auto written = decodeCopyqmSide(source, starts[index], scan->end, side);
    ASSERT_TRUE(written) << index;
    EXPECT_EQ(side, expected) << index;
  }
}

TEST(CopyqmBlocksTest, ScanStopsAtTheStoredDataAndFailsOnDamage) {
  // Only two sides of 4 are wanted; the blocks behind them are not consulted.
  const Bytes stream = concat({blocksOf({-8, 1}), Bytes{0xFF, 0xFF}});
  MemorySource source(stream);
  std::array<CopyqmSideStart, 2> starts{};
  auto scan = locateCopyqmSides(source, 0, static_cast<uint32_t>(stream.size()), 4, starts);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->end, 3u);
  std::array<CopyqmSideStart, 3> more{};
  EXPECT_FALSE(locateCopyqmSides(source, 0, static_cast<uint32_t>(stream.size()), 4, more));
  // A literal block cut off by the end of the file, and a lone count byte.
  const Bytes cut = blocksOf({4, 1, 2, 3, 4});
  MemorySource cutSource(cut);
  EXPECT_FALSE(locateCopyqmSides(cutSource, 0, 5, 4, more));
  const Bytes stray = concat({blocksOf({4, 1, 2, 3, 4}), Bytes{0x01}});
  MemorySource straySource(stray);
  EXPECT_FALSE(locateCopyqmSides(straySource, 0, static_cast<uint32_t>(stray.size()), 4, more));
}

}  // namespace
}  // namespace flopex
