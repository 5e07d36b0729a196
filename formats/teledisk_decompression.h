#pragma once
// TeleDisk's two "advanced" compressions of everything after the 12-byte
// header: LZHUF (LZSS with adaptive Huffman coding) from version 2.0 on,
// and the LZW scheme of the 1.x versions (fixed 12-bit codes in blocks of
// at most 4096, the table started afresh in every block).
//
// Both expand until the input ends or the output reaches the limit, which
// the caller takes from what the diskette can hold; a hostile stream never
// takes more memory than that.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace flopex {

std::vector<uint8_t> expandLzhuf(std::span<const uint8_t> input, size_t limit);
std::vector<uint8_t> expandTeledisk1x(std::span<const uint8_t> input, size_t limit);

}  // namespace flopex
