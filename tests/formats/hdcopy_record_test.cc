// The HD-COPY record decoder, on bytes in memory.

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

// ---------------------------------------------------------------------------
// The HD-COPY record decoder

struct RecordCase {
  const char* what;
  Bytes record;  // marker first, as behind the length field
  // The room given to the decoder, which may be more than the record fills: the unfilled rest is
  // no error.
  size_t sideBytes;
  std::optional<Bytes> expanded;  // nothing: the record is refused
};

// Each RecordCase runs as a test of its own, so one refused or wrongly expanded record does not
// hide the results of the others.
class HdCopyRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(HdCopyRecordTest, Expands) {
  const RecordCase& c = GetParam();
  // Guard bytes around the side show any write outside it.
  Bytes buffer(c.sideBytes + 2, 0xA5);
  // The side starts at index 1 and leaves one byte free at each end of the buffer.
  const auto side = std::span(buffer).subspan(1, c.sideBytes);
  const auto written = expandHdCopyRecord(ByteView(c.record), side);
  // The guards are checked before the branch on the result, so they bind refused records as well
  // as expanded ones.
  EXPECT_EQ(buffer.front(), 0xA5);
  EXPECT_EQ(buffer.back(), 0xA5);
  if (!c.expanded) {
    EXPECT_FALSE(written);
    return;
  }
  ASSERT_TRUE(written);
  // The count must be right before the bytes are compared: std::equal takes its length from the
  // expected bytes alone and would not notice that the decoder reported more or fewer.
  ASSERT_EQ(*written, c.expanded->size());
  EXPECT_TRUE(std::equal(c.expanded->begin(), c.expanded->end(), side.begin()));
}

// The first byte is the marker and expands to nothing. After it, a marker opens a run of three
// bytes, marker, value, count, and other bytes stand for themselves: E5, 01, E5 00 04, 02 gives
// 01, four zeros, 02. The byte behind a marker is always the value, even if it equals the marker,
// so E5 E5 01 is one E5.
INSTANTIATE_TEST_SUITE_P(
    HdCopyRecords, HdCopyRecordTest,
    ::testing::Values(
        RecordCase{"a run of zeros between literals",
                   {0xE5, 0x01, 0xE5, 0x00, 0x04, 0x02},
                   16,
                   Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x02}},
        RecordCase{
            "no marker in the tokens", {0x7E, 'A', 'B', 'C', 0x00}, 8, Bytes{'A', 'B', 'C', 0x00}},
        RecordCase{"a run of 255", {0xE5, 0xE5, 0x41, 0xFF}, 300, filled(255, 0x41)},
        RecordCase{"the marker as a literal, a run of 1",
                   {0xE5, 0xE5, 0xE5, 0x01, 0x07},
                   4,
                   Bytes{0xE5, 0x07}},
        RecordCase{
            "a run of 0 adds nothing", {0xE5, 0x09, 0xE5, 0x33, 0x00, 0x0A}, 4, Bytes{0x09, 0x0A}},
        RecordCase{"a run that ends exactly at the side's end",
                   {0xE5, 0x01, 0xE5, 0x00, 0x07},
                   8,
                   concat({Bytes{0x01}, filled(7, 0)})},
        RecordCase{"a run that ends one byte past the side",
                   {0xE5, 0x01, 0xE5, 0x00, 0x08},
                   8,
                   std::nullopt},
        RecordCase{"a literal one byte past the side", {0xE5, 1, 2, 3}, 2, std::nullopt},
        RecordCase{"literals that end exactly at the side's end", {0xE5, 1, 2, 3}, 3, Bytes{1, 2, 3}},
        RecordCase{"literals after a run up to the side's end",
                   {0xE5, 0xE5, 0x00, 0x02, 7, 8},
                   4,
                   Bytes{0x00, 0x00, 7, 8}},
        RecordCase{"literals after a run one byte past the side",
                   {0xE5, 0xE5, 0x00, 0x02, 7, 8, 9},
                   4,
                   std::nullopt},
        RecordCase{"literals between runs",
                   {0x00, 1, 2, 0x00, 9, 3, 3, 4, 5, 0x00, 8, 1, 6},
                   16,
                   Bytes{1, 2, 9, 9, 9, 3, 4, 5, 8, 6}},
        RecordCase{"the marker as the last byte", {0xE5, 0x01, 0xE5}, 8, std::nullopt},
        RecordCase{
            "the marker as the last but one byte", {0xE5, 0x01, 0xE5, 0x00}, 8, std::nullopt},
        RecordCase{"a length of 1: the marker alone", {0xE5}, 8, std::nullopt},
        RecordCase{"a length of 0", {}, 8, std::nullopt}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so blanks and
      // punctuation are dropped: "a run of 255" becomes arunof255. Descriptions must still differ
      // after that, as two tests of one suite cannot share a name.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        // The cast keeps isalnum defined where char is signed, as it takes only EOF or the values
        // of an unsigned char.
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

// A record refused for literals beyond the side has written those that fit,
// up to the side's end, and nothing beyond it; the reader leaves them in its
// track buffer for a later, shorter record.
TEST(HdCopyRecordLiteralsTest, LiteralsPastTheSideFillItBeforeTheRecordIsRefused) {
  struct Case {
    const char* what;
    Bytes record;
    Bytes side;  // the side after the refused expansion
  };
  // Literals and runs differ when room is short. Of five literals, the three that fit are written;
  // after a run of two 7s, one literal more. But a run of 3 with two places left writes nothing,
  // and those places keep their A5.
  for (const Case& c :
       {Case{"literals only", {0xE5, 1, 2, 3, 4, 5}, {1, 2, 3}},
        Case{"a run, then literals", {0xE5, 0xE5, 0x07, 0x02, 1, 2}, {7, 7, 1}},
        Case{"literals, then a run too long", {0xE5, 1, 0xE5, 0x07, 0x03}, {1, 0xA5, 0xA5}}}) {
    SCOPED_TRACE(c.what);
    Bytes buffer(5, 0xA5);
    // Three bytes of side between two guards, small enough to spell out the whole side in each
    // case.
    const auto side = std::span(buffer).subspan(1, 3);
    EXPECT_FALSE(expandHdCopyRecord(ByteView(c.record), side));
    EXPECT_EQ(Bytes(side.begin(), side.end()), c.side);
    EXPECT_EQ(buffer.front(), 0xA5);
    EXPECT_EQ(buffer.back(), 0xA5);
  }
}

TEST(HdCopyRecordLiteralsTest, ASideOfLiteralsWithMarkersAnywhere) {
  // Every byte value, the marker among them as runs of one, in every
  // position from the first to the last.
  Bytes side(4608);
  // As 31 is odd, each block of 256 bytes holds every value once, and adding i / 256 shifts the
  // values from block to block. The 18 blocks thus hold any marker 18 times. Byte 0 is 00 and byte
  // 1 is 1F, so two of the markers below come right at the start.
  for (size_t i = 0; i < side.size(); ++i) side[i] = static_cast<uint8_t>(i * 31 + i / 256);
  for (const uint8_t marker : {0x00, 0x1F, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(marker));
    Bytes record{marker};
    for (const uint8_t b : side) {
      if (b == marker) {
        // A marker byte cannot stand for itself among the tokens, so it is written as a run of
        // one. With 18 of them the record has 1 + 4590 + 54 = 4645 bytes for a side of 4608, more
        // than it expands to.
        record.insert(record.end(), {marker, marker, 1});
      } else {
        record.push_back(b);
      }
    }
    Bytes out(side.size(), 0);
    // The output has exactly the size of the side, so the last token must fit without a byte to
    // spare.
    const auto written = expandHdCopyRecord(ByteView(record), out);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, side.size());
    EXPECT_EQ(out, side);
  }
}

}  // namespace
}  // namespace flopex
