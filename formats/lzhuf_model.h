#pragma once
// The adaptive Huffman model of the LZHUF scheme that TeleDisk 2.x uses for
// its "advanced" compression: 314 symbols (256 bytes and 58 match lengths)
// in a tree whose frequencies grow with every symbol coded and are halved
// when the root reaches 8000h. Coder and decoder keep the same model, so a
// symbol's code is its path from the root at the moment it is coded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace flopex {

class LzhufModel {
 public:
  static constexpr int kRingBytes = 4096;
  static constexpr int kLongestMatch = 60;
  // A match is longer than this; shorter runs are coded as bytes.
  static constexpr int kMatchThreshold = 2;
  static constexpr int kSymbols = 256 - kMatchThreshold + kLongestMatch;
  static constexpr int kNodes = 2 * kSymbols - 1;
  static constexpr int kRoot = kNodes - 1;

  LzhufModel();

  // Nodes below kNodes are inner nodes; a child of kNodes + s is the leaf
  // of symbol s. The children of an inner node are firstChild and the node
  // after it.
  int firstChild(int node) const { return son_[slot(node)]; }
  int parent(int node) const { return parent_[slot(node)]; }
  // The node that holds the leaf of the symbol.
  int leafNode(int symbol) const { return parent(symbol + kNodes); }
  // Counts the symbol once more and keeps the tree ordered.
  void update(int symbol);
  // The same, for a symbol just decoded: walked holds the nodes its code
  // passed below the root, the leaf's last.
  void update(int symbol, std::span<const uint16_t> walked);

 private:
  // Every table has a power of two of entries, more than any node number
  // (kNodes + kSymbols), so that an index masked to it is in bounds
  // whatever it holds; the mask costs one instruction where a checked
  // access costs a compare and a branch on the decoder's hottest path.
  static constexpr size_t kSlots = 1024;
  static_assert(kNodes + kSymbols <= kSlots);
  static constexpr size_t slot(int node) { return static_cast<size_t>(node) & (kSlots - 1); }

  static constexpr size_t kUnusedSlot = kSlots - 1;
  static_assert(kNodes + kSymbols <= static_cast<int>(kUnusedSlot));

  void rebuild();
  int belowAfter(int node, uint16_t count) const;
  int moveUp(int c, uint16_t count);
  void countUpwards(int c);

  // Every entry from kNodes on holds FFFFh, above any count, and stops
  // every search upwards.
  std::array<uint16_t, kSlots> freq_{};
  std::array<uint16_t, kSlots> parent_{};
  std::array<uint16_t, kSlots> son_{};
};

// The codes of the upper six bits of a match position: 1 code of 3 bits,
// 3 of 4, 8 of 5, 12 of 6, 24 of 7 and 16 of 8, handed out in that order
// from 0 upwards (left-aligned in a byte).
struct PositionCode {
  uint8_t bits;
  uint8_t code;  // left-aligned
};
PositionCode positionCode(int upperBits);
// The upper six bits whose code a byte of input begins with, and that
// code's length.
PositionCode positionOfByte(uint8_t leading);

}  // namespace flopex
