#include "formats/lzhuf_model.h"

#include <algorithm>

namespace flopex {

namespace {

constexpr uint16_t kMostFrequent = 0x8000;
constexpr uint16_t kAboveAnyCount = 0xFFFF;

// How many upper-bit values have codes of 3, 4, ... 8 bits.
constexpr std::array<int, 6> kCodesOfLength = {1, 3, 8, 12, 24, 16};
constexpr int kShortestCode = 3;
constexpr int kPositionValues = 64;

constexpr std::array<PositionCode, kPositionValues> kPositionCodes = [] {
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
}();

// Every byte value maps to the code it begins with (the codes fill all
// 256 values of a byte), so the decoder looks the code up in one step.
constexpr std::array<PositionCode, 256> kPositionOfByte = [] {
  std::array<PositionCode, 256> byByte{};
  for (int value = 0; value < kPositionValues; ++value) {
    const PositionCode code = kPositionCodes.at(static_cast<size_t>(value));
    for (int k = 0; k < 1 << (8 - code.bits); ++k) {
      byByte.at(static_cast<size_t>(code.code + k)) = {code.bits, static_cast<uint8_t>(value)};
    }
  }
  return byByte;
}();

}  // namespace

PositionCode positionCode(int upperBits) {
  return kPositionCodes.at(static_cast<size_t>(upperBits));
}

PositionCode positionOfByte(uint8_t leading) { return kPositionOfByte[leading]; }

LzhufModel::LzhufModel() {
  freq_.fill(kAboveAnyCount);
  for (int i = 0; i < kSymbols; ++i) {
    freq_[slot(i)] = 1;
    son_[slot(i)] = static_cast<uint16_t>(i + kNodes);
    parent_[slot(i + kNodes)] = static_cast<uint16_t>(i);
  }
  for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
    freq_[slot(j)] = static_cast<uint16_t>(freq_[slot(i)] + freq_[slot(i + 1)]);
    son_[slot(j)] = static_cast<uint16_t>(i);
    parent_[slot(i)] = static_cast<uint16_t>(j);
    parent_[slot(i + 1)] = static_cast<uint16_t>(j);
  }
  parent_[slot(kRoot)] = 0;
}

// Halves every leaf's count and builds the inner nodes anew, each placed
// where the counts stay in ascending order.
void LzhufModel::rebuild() {
  int leaves = 0;
  for (int i = 0; i < kNodes; ++i) {
    if (son_[slot(i)] >= kNodes) {
      freq_[slot(leaves)] = static_cast<uint16_t>((freq_[slot(i)] + 1) / 2);
      son_[slot(leaves)] = son_[slot(i)];
      ++leaves;
    }
  }
  for (int i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
    const auto f = static_cast<uint16_t>(freq_[slot(i)] + freq_[slot(i + 1)]);
    int k = j - 1;
    while (k >= 0 && f < freq_[slot(k)]) --k;
    ++k;
    // Entries k .. j-1 move up by one to make room at k.
    std::copy_backward(freq_.begin() + k, freq_.begin() + j, freq_.begin() + j + 1);
    std::copy_backward(son_.begin() + k, son_.begin() + j, son_.begin() + j + 1);
    freq_[slot(k)] = f;
    son_[slot(k)] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < kNodes; ++i) {
    const int k = son_[slot(i)];
    parent_[slot(k)] = static_cast<uint16_t>(i);
    if (k < kNodes) parent_[slot(k + 1)] = static_cast<uint16_t>(i);
  }
}

// The nodes from after node on whose count is below count: the counts
// ascend, so they are the first ones. Counted sixteen at a time, without a
// branch per node (the search is the update's least predictable step);
// the entries from kNodes on stop it, and it reads fewer than sixteen of
// them, all within the table.
int LzhufModel::belowAfter(int node, uint16_t count) const {
  constexpr size_t kGroup = 16;
  static_assert(kNodes + kGroup <= kSlots);
  size_t below = 0;
  for (size_t group = slot(node + 1); group <= kSlots - kGroup; group += kGroup) {
    size_t inGroup = 0;
    for (size_t k = 0; k < kGroup; ++k) inGroup += freq_[group + k] < count ? 1 : 0;
    below += inGroup;
    if (inGroup < kGroup || group + kGroup >= kNodes) break;
  }
  return static_cast<int>(below);
}

// Swaps the node at c, whose count has just become count, with the last
// one of a lower count, which the caller found above it; the node's new
// place.
int LzhufModel::moveUp(int c, uint16_t count) {
  const int l = c + belowAfter(c, count);
  freq_[slot(c)] = freq_[slot(l)];
  freq_[slot(l)] = count;
  // A leaf has one child entry, an inner node two: the second write of a
  // leaf goes to a slot no node uses.
  const int i = son_[slot(c)];
  parent_[slot(i)] = static_cast<uint16_t>(l);
  parent_[i < kNodes ? slot(i + 1) : kUnusedSlot] = static_cast<uint16_t>(l);
  const int j = son_[slot(l)];
  son_[slot(l)] = static_cast<uint16_t>(i);
  parent_[slot(j)] = static_cast<uint16_t>(c);
  parent_[j < kNodes ? slot(j + 1) : kUnusedSlot] = static_cast<uint16_t>(c);
  son_[slot(c)] = static_cast<uint16_t>(j);
  return l;
}

// Counts c and every node above it. Only the root has parent 0: every
// inner node counts more than the least counted node, which is at 0.
void LzhufModel::countUpwards(int c) {
  do {
    const uint16_t k = ++freq_[slot(c)];
    if (k > freq_[slot(c + 1)]) c = moveUp(c, k);
    c = parent(c);
  } while (c != 0);
}

void LzhufModel::update(int symbol) {
  if (freq_[slot(kRoot)] == kMostFrequent) rebuild();
  countUpwards(parent(symbol + kNodes));
}

void LzhufModel::update(int symbol, std::span<const uint16_t> walked) {
  if (freq_[slot(kRoot)] == kMostFrequent || walked.empty()) {
    update(symbol);
    return;
  }
  // Until a node moves, the nodes to count are the walk's, known ahead
  // instead of one parent at a time; from the first move on, its parents.
  for (size_t at = walked.size(); at-- > 0;) {
    const int c = walked[at];
    const uint16_t k = ++freq_[slot(c)];
    if (k > freq_[slot(c + 1)]) {
      countUpwards(parent(moveUp(c, k)));
      return;
    }
  }
  ++freq_[slot(kRoot)];  // the root never moves: nothing counts more
}

}  // namespace flopex
