// TeleDisk's two advanced decompressions: hand-made streams whose bytes
// follow the published notes, round trips through the test encoders, and
// the output limit.

#include "formats/teledisk_decompression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/container_writers.h"

namespace flopex {
namespace {

using flopex::testing::compressLzhuf;
using flopex::testing::compressTeledisk1x;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed, int alphabet) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() % static_cast<uint32_t>(alphabet));
  return bytes;
}

// Inputs that reach every path: nothing, one byte, a run that matches into
// itself, text, a diskette-like mix of filler and data, bytes with no
// repetition (the LZW table fills; LZHUF's counts are halved many times),
// and more than one LZW block.
std::vector<std::pair<std::string, std::vector<uint8_t>>> roundTripInputs() {
  std::vector<uint8_t> diskette(40000, 0xF6);
  const auto noise = randomBytes(9000, 7, 256);
  std::copy(noise.begin(), noise.end(), diskette.begin() + 12000);
  std::string text;
  for (int k = 0; k < 300; ++k) text += "FLOPEX expands diskette " + std::to_string(k * 37) + "\r\n";
  return {
      {"empty", {}},
      {"one byte", {0x41}},
      {"one run", std::vector<uint8_t>(5000, 0)},
      {"text", bytesOf(text)},
      {"diskette", diskette},
      {"random", randomBytes(70000, 1, 256)},
      {"few symbols", randomBytes(150000, 2, 3)},
  };
}

TEST(TeleDiskDecompressionTest, LzhufRoundTrips) {
  for (const auto& [name, input] : roundTripInputs()) {
    const auto packed = compressLzhuf(input);
    // The padding of the last byte may hold a few bits of a further
    // symbol: the limit ends the expansion where the data ends.
    EXPECT_EQ(expandLzhuf(packed, input.size()), input) << name;
  }
}

TEST(TeleDiskDecompressionTest, LzwRoundTrips) {
  for (const auto& [name, input] : roundTripInputs()) {
    const auto packed = compressTeledisk1x(input);
    EXPECT_EQ(expandTeledisk1x(packed, input.size() + 100), input) << name;
  }
}

// Codes 41h, 42h, 100h: "AB" and then the table's first string, "AB"
// again (the table has gained 100h "AB" and 101h "BA"); then 102h, the
// code the table is about to give: the last string and its own first byte
// ("AB" + "A"); then 41h. Two codes take three bytes, an odd last one two;
// the length word counts the codes three times.
TEST(TeleDiskDecompressionTest, LzwBlockAsTheNotesDescribeIt) {
  const std::vector<uint8_t> block = {15, 0, 0x41, 0x20, 0x04, 0x00, 0x21, 0x10, 0x41, 0x00};
  EXPECT_EQ(expandTeledisk1x(block, 100), bytesOf("ABABABAA"));
  // Blocks of no codes are passed over; every block starts a new table.
  std::vector<uint8_t> two = {0, 0};
  two.insert(two.end(), block.begin(), block.end());
  two.insert(two.end(), block.begin(), block.end());
  EXPECT_EQ(expandTeledisk1x(two, 100), bytesOf("ABABABAAABABABAA"));
}

TEST(TeleDiskDecompressionTest, LzwStreamsThatCannotBeAreCutShort) {
  // A block that opens with a table code, and one whose codes end early.
  EXPECT_TRUE(expandTeledisk1x(std::vector<uint8_t>{3, 0, 0x00, 0x01}, 100).empty());
  EXPECT_EQ(expandTeledisk1x(std::vector<uint8_t>{9, 0, 0x41, 0x20}, 100), bytesOf("A"));
  // A code beyond the one the table is about to give (103h after two
  // codes): the stream ends there, before any string that is not one.
  EXPECT_EQ(expandTeledisk1x(std::vector<uint8_t>{9, 0, 0x41, 0x30, 0x10, 0x42, 0x00}, 100), bytesOf("A"));
}

TEST(TeleDiskDecompressionTest, ExpansionStopsAtTheLimit) {
  const std::vector<uint8_t> zeros(100000, 0);
  EXPECT_EQ(expandLzhuf(compressLzhuf(zeros), 4321).size(), 4321u);
  EXPECT_EQ(expandTeledisk1x(compressTeledisk1x(zeros), 4321).size(), 4321u);
  // Garbage expands to something, never past the limit.
  const auto garbage = randomBytes(5000, 3, 256);
  EXPECT_LE(expandLzhuf(garbage, 1000).size(), 1000u);
  EXPECT_LE(expandTeledisk1x(garbage, 1000).size(), 1000u);
}

}  // namespace
}  // namespace flopex
