#include "formats/lzhuf_model.h"

#include <algorithm>

namespace flopex {

namespace {

constexpr uint16_t kMostFrequent = 0x8000;

// How many upper-bit values have codes of 3, 4, ... 8 bits.
constexpr std::array<int, 6> kCodesOfLength = {1, 3, 8, 12, 24, 16};
constexpr int kShortestCode = 3;
constexpr int kPositionValues = 64;

std::array<PositionCode, kPositionValues> makePositionCodes() {
  std::array<PositionCode, kPositionValues> codes{};
  int value = 0;
  int next = 0;  // the next free code, left-aligned in 8 bits
  for (size_t length = 0; length < kCodesOfLength.size(); ++length) {
    const int bits = kShortestCode + static_cast<int>(length);
    for (int k = 0; k < kCodesOfLength.at(length); ++k) {
      codes.at(static_cast<size_t>(value++)) = {static_cast<uint8_t>(bits),
                                                static_cast<uint8_t>(next)};
      next += 1 << (8 - bits);
    }
  }
  return codes;
}

const std::array<PositionCode, kPositionValues>& positionCodes() {
  static const std::array<PositionCode, kPositionValues> codes = makePositionCodes();
  return codes;
}

}  // namespace

PositionCode positionCode(int upperBits) {
  return positionCodes().at(static_cast<size_t>(upperBits));
}

PositionCode positionOfByte(uint8_t leading) {
  const auto& codes = positionCodes();
  for (int value = kPositionValues - 1; value >= 0; --value) {
    const PositionCode code = codes.at(static_cast<size_t>(value));
    if (leading >= code.code) return {code.bits, static_cast<uint8_t>(value)};
  }
  return {kShortestCode, 0};
}

LzhufModel::LzhufModel() {
  for (int i = 0; i < kSymbols; ++i) {
    freq_.at(static_cast<size_t>(i)) = 1;
    son_.at(static_cast<size_t>(i)) = i + kNodes;
    parent_.at(static_cast<size_t>(i + kNodes)) = i;
  }
  for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
    freq_.at(static_cast<size_t>(j)) =
        static_cast<uint16_t>(freq_.at(static_cast<size_t>(i)) + freq_.at(static_cast<size_t>(i + 1)));
    son_.at(static_cast<size_t>(j)) = i;
    parent_.at(static_cast<size_t>(i)) = j;
    parent_.at(static_cast<size_t>(i + 1)) = j;
  }
  freq_.at(kNodes) = 0xFFFF;
  parent_.at(kRoot) = 0;
}

// Halves every leaf's count and builds the inner nodes anew, each placed
// where the counts stay in ascending order.
void LzhufModel::rebuild() {
  int leaves = 0;
  for (int i = 0; i < kNodes; ++i) {
    if (son_.at(static_cast<size_t>(i)) >= kNodes) {
      freq_.at(static_cast<size_t>(leaves)) =
          static_cast<uint16_t>((freq_.at(static_cast<size_t>(i)) + 1) / 2);
      son_.at(static_cast<size_t>(leaves)) = son_.at(static_cast<size_t>(i));
      ++leaves;
    }
  }
  for (int i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
    const auto f = static_cast<uint16_t>(freq_.at(static_cast<size_t>(i)) +
                                         freq_.at(static_cast<size_t>(i + 1)));
    int k = j - 1;
    while (f < freq_.at(static_cast<size_t>(k))) --k;
    ++k;
    // Entries k .. j-1 move up by one to make room at k.
    std::copy_backward(freq_.begin() + k, freq_.begin() + j, freq_.begin() + j + 1);
    std::copy_backward(son_.begin() + k, son_.begin() + j, son_.begin() + j + 1);
    freq_.at(static_cast<size_t>(k)) = f;
    son_.at(static_cast<size_t>(k)) = i;
  }
  for (int i = 0; i < kNodes; ++i) {
    const int k = son_.at(static_cast<size_t>(i));
    parent_.at(static_cast<size_t>(k)) = i;
    if (k < kNodes) parent_.at(static_cast<size_t>(k + 1)) = i;
  }
}

void LzhufModel::update(int symbol) {
  if (freq_.at(kRoot) == kMostFrequent) rebuild();
  int c = parent_.at(static_cast<size_t>(symbol + kNodes));
  do {
    const uint16_t k = ++freq_.at(static_cast<size_t>(c));
    int l = c + 1;
    if (k > freq_.at(static_cast<size_t>(l))) {
      // Swap the node with the last one of a lower count.
      while (k > freq_.at(static_cast<size_t>(++l))) {
      }
      --l;
      freq_.at(static_cast<size_t>(c)) = freq_.at(static_cast<size_t>(l));
      freq_.at(static_cast<size_t>(l)) = k;
      const int i = son_.at(static_cast<size_t>(c));
      parent_.at(static_cast<size_t>(i)) = l;
      if (i < kNodes) parent_.at(static_cast<size_t>(i + 1)) = l;
      const int j = son_.at(static_cast<size_t>(l));
      son_.at(static_cast<size_t>(l)) = i;
      parent_.at(static_cast<size_t>(j)) = c;
      if (j < kNodes) parent_.at(static_cast<size_t>(j + 1)) = c;
      son_.at(static_cast<size_t>(c)) = j;
      c = l;
    }
    c = parent_.at(static_cast<size_t>(c));
  } while (c != 0);
}

}  // namespace flopex
