/*
 * Walks a stream of counted blocks to find where track sides begin and to expand one side at a
 * time. locateCopyqmSides reads just the counts and notes a start for each side it reaches;
 * decodeCopyqmSide later takes such a start and the scan's end and produces that side's bytes
 * without decoding the sides before it. Both go through a CopyqmBlockSource, so the same code
 * serves files and memory.
 */
#include "formats/copyqm_blocks.h"

#include <algorithm>
#include <array>

namespace flopex {

namespace {

constexpr uint32_t kCountBytes = 2;

class MemoryBlockSource final : public CopyqmBlockSource {
 public:
  explicit MemoryBlockSource(ByteView bytes) : bytes_(bytes) {}
  bool readAt(uint64_t position, std::span<uint8_t> bytes) override {
    if (position > bytes_.size() || !bytes_.has(position, bytes.size())) return false;
    const auto stored = bytes_.sub(position, bytes.size()).span();
    std::copy(stored.begin(), stored.end(), bytes.begin());
    return true;
  }

 private:
  ByteView bytes_;
};

// Reads the two count bytes only; callers fetch the data behind them when they need it.
std::optional<CopyqmBlock> readBlock(CopyqmBlockSource& source, uint64_t position) {
  std::array<uint8_t, kCountBytes> count{};
  if (!source.readAt(position, count)) return std::nullopt;
  return describeCopyqmBlock(ByteView(count).s16(0));
}

}  // namespace

CopyqmBlock describeCopyqmBlock(int16_t count) {
  if (count >= 0) {
    const auto bytes = static_cast<uint32_t>(count);
    return CopyqmBlock{bytes, bytes, false};
  }
  // Negated in 32 bits, so that -32768 stands for 32768 copies.
  return CopyqmBlock{1, static_cast<uint32_t>(-int32_t{count}), true};
}

// Adds up decoded lengths block by block. With sides of 4608 bytes, a first block that is a run of
// 5000 starts side 0 with lead 0 and side 1 with lead 4608; the next block continues at decoded
// byte 5000.
std::optional<CopyqmStreamScan> locateCopyqmSides(CopyqmBlockSource& source, uint32_t streamStart,
                                                  uint32_t streamLimit, uint32_t sideBytes,
                                                  std::span<CopyqmSideStart> sides) {
  const uint64_t wanted = static_cast<uint64_t>(sides.size()) * sideBytes;
  uint64_t decoded = 0;
  CopyqmStreamScan scan{streamStart, 0};
  while (decoded < wanted) {
    if (scan.end == streamLimit) break;  // the file holds no more sides
    // Rules out a start past the limit and a count cut in half, which also keeps the unsigned
    // subtraction below from wrapping.
    if (scan.end > streamLimit || streamLimit - scan.end < kCountBytes) return std::nullopt;
    const auto block = readBlock(source, scan.end);
    if (!block || streamLimit - scan.end - kCountBytes < block->storedBytes) return std::nullopt;
    // Every side whose first byte this block decodes begins in it.
    while (scan.sidesReached < sides.size() &&
           static_cast<uint64_t>(scan.sidesReached) * sideBytes < decoded + block->decodedBytes) {
      const uint64_t sideStart = static_cast<uint64_t>(scan.sidesReached) * sideBytes;
      // The strict comparison above means a block that decodes to nothing never becomes the start
      // of a side.
      sides[scan.sidesReached++] = {scan.end, static_cast<uint32_t>(sideStart - decoded)};
    }
    decoded += block->decodedBytes;
    // Moves on by at least the count's two bytes, so a row of zero counts still reaches the limit.
    scan.end += kCountBytes + block->storedBytes;
  }
  return scan;
}

std::optional<size_t> decodeCopyqmSide(CopyqmBlockSource& source, CopyqmSideStart start,
                                       uint32_t streamEnd, std::span<uint8_t> side) {
  // 64 bits, so that no position past a block can wrap.
  uint64_t position = start.blockPosition;
  uint32_t lead = start.leadBytes;
  size_t written = 0;
  while (written < side.size() && position < streamEnd) {
    const auto block = readBlock(source, position);
    if (!block) return std::nullopt;
    const uint64_t data = position + kCountBytes;
    position = data + block->storedBytes;
    // The lead may span several blocks: a lead of 10 skips a block of 6 and then drops 4 bytes of
    // the next.
    if (lead >= block->decodedBytes) {
      lead -= block->decodedBytes;
      continue;
    }
    // Takes what the block has left after the lead, but no more than the side still needs; the
    // rest of a block that crosses the boundary belongs to the next side.
    const size_t take = std::min<size_t>(block->decodedBytes - lead, side.size() - written);
    const auto into = side.subspan(written, take);
    if (block->repeated) {
      std::array<uint8_t, 1> value{};
      if (!source.readAt(data, value)) return std::nullopt;
      std::fill(into.begin(), into.end(), value[0]);
    } else if (!source.readAt(data + lead, into)) {
      return std::nullopt;
    }
    written += take;
    // Only the first block used has bytes to leave out; later ones count from their start.
    lead = 0;
  }
  return written;
}

std::optional<size_t> decodeCopyqmBlocks(ByteView blocks, uint32_t leadBytes,
                                         std::span<uint8_t> out) {
  MemoryBlockSource source(blocks);
  // Stream positions are 32-bit, so the end is capped there and not cut to its low bits.
  const auto end = static_cast<uint32_t>(std::min<size_t>(blocks.size(), UINT32_MAX));
  return decodeCopyqmSide(source, {0, leadBytes}, end, out);
}

}  // namespace flopex
