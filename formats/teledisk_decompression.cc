#include "formats/teledisk_decompression.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/byte_view.h"
#include "formats/lzhuf_model.h"

namespace flopex {

namespace {

// Bits of the input, the most significant of each byte first, taken from
// the top of a 64-bit window that is refilled with whole bytes.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> input) : input_(input) {}

  std::optional<int> bit() {
    if (held_ == 0 && !refill()) return std::nullopt;
    const int bit = static_cast<int>(window_ >> 63);
    window_ <<= 1;
    --held_;
    return bit;
  }
  // count from 1 to 32.
  std::optional<uint32_t> bits(int count) {
    while (held_ < count) {
      if (!refill()) return std::nullopt;
    }
    const auto taken = static_cast<uint32_t>(window_ >> (64 - count));
    window_ <<= count;
    held_ -= count;
    return taken;
  }

 private:
  // As many bytes as the window has room for; false when none was left.
  bool refill() {
    if (next_ >= input_.size()) return false;
    while (held_ <= 56 && next_ < input_.size()) {
      window_ |= uint64_t{input_.u8(next_++)} << (56 - held_);
      held_ += 8;
    }
    return true;
  }

  ByteView input_;
  size_t next_ = 0;
  uint64_t window_ = 0;  // the bits not yet taken, from its top
  int held_ = 0;
};

// The nodes a code passes below the root. No code is longer than there
// are symbols; a longer walk is not recorded (the update then finds the
// nodes by their parents).
constexpr size_t kWalkNodes = 512;  // a power of two: positions are masked to it
static_assert(LzhufModel::kSymbols <= kWalkNodes && (kWalkNodes & (kWalkNodes - 1)) == 0);
using Walk = std::array<uint16_t, kWalkNodes>;

std::optional<int> decodeSymbol(LzhufModel& model, BitReader& in, Walk& walk) {
  int node = model.firstChild(LzhufModel::kRoot);
  size_t depth = 0;
  while (node < LzhufModel::kNodes) {
    const auto bit = in.bit();
    if (!bit) return std::nullopt;
    const int passed = node + *bit;
    walk[depth & (kWalkNodes - 1)] = static_cast<uint16_t>(passed);
    ++depth;
    node = model.firstChild(passed);
  }
  const int symbol = node - LzhufModel::kNodes;
  model.update(symbol, std::span<const uint16_t>(walk).first(depth <= kWalkNodes ? depth : 0));
  return symbol;
}

// The distance back of a match, less one: six upper bits by their code,
// six lower bits as they stand.
std::optional<int> decodePosition(BitReader& in) {
  const auto leading = in.bits(8);
  if (!leading) return std::nullopt;
  const PositionCode upper = positionOfByte(static_cast<uint8_t>(*leading));
  // The byte read holds the code and the first 8 - bits lower bits.
  const auto rest = in.bits(upper.bits - 2);
  if (!rest) return std::nullopt;
  const auto lower = static_cast<int>(((*leading << (upper.bits - 2)) | *rest) & 0x3F);
  return (upper.code << 6) | lower;
}

}  // namespace

std::vector<uint8_t> expandLzhuf(std::span<const uint8_t> input, size_t limit) {
  constexpr int kRing = LzhufModel::kRingBytes;
  std::vector<uint8_t> out;
  // Most streams expand to a few times their size.
  out.reserve(std::min(limit, input.size() * 8));
  LzhufModel model;
  BitReader in(input);
  Walk walk;
  std::array<uint8_t, kRing> ring{};
  // The ring starts as blanks up to the place the first byte goes.
  std::fill(ring.begin(), ring.end() - LzhufModel::kLongestMatch, ' ');
  size_t r = kRing - LzhufModel::kLongestMatch;
  // Ring positions are masked to its size, a power of two.
  static_assert((kRing & (kRing - 1)) == 0);
  const auto put = [&](uint8_t byte) {
    out.push_back(byte);
    ring[r] = byte;
    r = (r + 1) & (kRing - 1);
  };
  while (out.size() < limit) {
    const auto symbol = decodeSymbol(model, in, walk);
    if (!symbol) break;
    if (*symbol < 256) {
      put(static_cast<uint8_t>(*symbol));
      continue;
    }
    const auto position = decodePosition(in);
    if (!position) break;
    const size_t from = r - static_cast<size_t>(*position) - 1;
    const int length = *symbol - 255 + LzhufModel::kMatchThreshold;
    for (int k = 0; k < length && out.size() < limit; ++k) {
      put(ring[(from + static_cast<size_t>(k)) & (kRing - 1)]);
    }
  }
  return out;
}

namespace {

// The 1.x table: entries 0 to 255 are the bytes, each later one a string
// of the table followed by one byte.
class LzwTable {
 public:
  static constexpr uint16_t kEntries = 4096;
  static constexpr uint16_t kNone = 0xFFFF;

  void reset() {
    used_ = 256;
    for (uint16_t k = 0; k < 256; ++k) entries_.at(k) = {kNone, static_cast<uint8_t>(k)};
  }
  uint16_t used() const { return used_; }
  void add(uint16_t prefix, uint8_t last) {
    if (used_ < kEntries) entries_.at(used_++) = {prefix, last};
  }
  // The string of a code in use, appended to out reversed.
  void appendReversed(uint16_t code, std::vector<uint8_t>& out) const {
    // Every entry's prefix is an earlier entry (add is only given codes in
    // use), so the walk ends within the table's size.
    for (uint16_t at = code; at != kNone; at = entries_.at(at).prefix) {
      out.push_back(entries_.at(at).last);
    }
  }

 private:
  struct Entry {
    uint16_t prefix;
    uint8_t last;
  };
  std::array<Entry, kEntries> entries_{};
  uint16_t used_ = 256;
};

// The codes of one block: pairs packed in three bytes, the first code in
// the low twelve bits; an odd last code in two bytes.
class CodeReader {
 public:
  CodeReader(ByteView input, size_t at, uint32_t count) : in_(input), at_(at), left_(count) {}
  uint32_t left() const { return left_; }
  size_t end() const { return at_; }
  std::optional<uint16_t> next() {
    uint16_t code = 0;
    if (low_) {
      if (!in_.has(at_, 2)) return std::nullopt;
      held_ = in_.u16(at_);
      at_ += 2;
      code = held_ & 0xFFF;
    } else {
      if (!in_.has(at_, 1)) return std::nullopt;
      code = static_cast<uint16_t>(((held_ >> 12) | (in_.u8(at_) << 4)) & 0xFFF);
      at_ += 1;
    }
    low_ = !low_;
    --left_;
    return code;
  }

 private:
  ByteView in_;
  size_t at_;
  uint32_t left_;
  uint16_t held_ = 0;
  bool low_ = true;
};

}  // namespace

std::vector<uint8_t> expandTeledisk1x(std::span<const uint8_t> input, size_t limit) {
  const ByteView in(input);
  std::vector<uint8_t> out;
  std::vector<uint8_t> reversed;
  LzwTable table;
  size_t at = 0;
  const auto emit = [&](uint16_t code) {
    reversed.clear();
    table.appendReversed(code, reversed);
    for (auto k = reversed.rbegin(); k != reversed.rend() && out.size() < limit; ++k) {
      out.push_back(*k);
    }
  };
  while (out.size() < limit && in.has(at, 2)) {
    // The block's length word counts its codes three times.
    CodeReader codes(in, at + 2, in.u16(at) / 3u);
    at += 2;
    if (codes.left() == 0) continue;
    table.reset();
    auto previous = codes.next();
    // A block opens with a byte; anything else is no stream of this kind.
    if (!previous || *previous >= 256) return out;
    emit(*previous);
    uint8_t first = static_cast<uint8_t>(*previous);  // the first byte of the last string
    while (codes.left() > 0 && out.size() < limit) {
      const auto code = codes.next();
      // Only the code the table is about to give may be beyond it; any
      // later one is no stream of this kind.
      if (!code || *code > table.used()) return out;
      if (*code == table.used()) {
        // The string the code is about to name: the last one and its own
        // first byte.
        emit(*previous);
        if (out.size() < limit) out.push_back(first);
      } else {
        emit(*code);
        first = reversed.back();  // emit left the code's string there
      }
      table.add(*previous, first);
      previous = code;
    }
    at = codes.end();
  }
  return out;
}

}  // namespace flopex
