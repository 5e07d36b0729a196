#pragma once
// Test-side writers of the compressed image formats: HD-COPY 1.7x and 1.7α
// track records, and COPYQM blocks both one side at a time (each side's
// blocks closed by a 0 count) and as the one stream real copiers write.
// They wrap the bytes of a raw diskette image, so that a test can compare
// what a reader delivers with the image it started from.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flopex::testing {

inline constexpr uint8_t kUnstoredFiller = 0xF6;  // what sides left out of an image read as

using Bytes = std::vector<uint8_t>;

// --- Raw diskettes ---

struct DiskShape {
  uint8_t mediaDescriptor;
  uint8_t sectorsPerTrack;
  uint8_t cylinders;
};
inline constexpr DiskShape kShape360K{0xFD, 9, 40};
inline constexpr DiskShape kShape720K{0xF9, 9, 80};
inline constexpr DiskShape kShape1200K{0xF9, 15, 80};
inline constexpr DiskShape kShape1440K{0xF0, 18, 80};
inline constexpr DiskShape kShape2880K{0xF0, 36, 80};

// A two-sided diskette of that shape whose boot sector holds a parameter
// block and whose other sectors mix what compressors meet: zero sectors,
// long runs, bytes that look random, and whole sides of F6h bytes (which
// the writers below leave out). Sector contents depend on the seed.
Bytes syntheticDisk(const DiskShape& shape, uint32_t seed = 1);

// The bytes of track side `side` of a raw image (sectorsPerTrack × 512).
std::span<const uint8_t> sideOf(std::span<const uint8_t> raw, uint8_t sectorsPerTrack, size_t side);

// --- HD-COPY ---

enum class HdCopyVersion { V17x, V17Alpha };

// One record: the u16 length L, the marker and the tokens. The marker is
// the byte the side holds least often; runs of 4 and more (up to 255) and
// every byte equal to the marker become run tokens.
Bytes hdCopyRecord(std::span<const uint8_t> side);
// A record with the given marker and tokens exactly as listed.
Bytes hdCopyRecordOf(uint8_t marker, std::span<const uint8_t> tokens);

// A whole file from its parts: header, map (one entry per side, as many as
// given; the rest 0) and the records packed behind.
Bytes hdCopyFile(HdCopyVersion version, uint8_t lastCylinder, uint8_t sectorsPerTrack,
                 std::span<const uint8_t> map, std::span<const Bytes> records);

// The raw image as a file: every side that is not all F6h is stored (map
// entry storedMark, 1 or 2), the others are left out.
Bytes writeHdCopy(std::span<const uint8_t> raw, HdCopyVersion version, uint8_t sectorsPerTrack,
                  uint8_t storedMark = 1);

// --- COPYQM ---

enum class CopyqmLayout {
  PerSide,  // each side's blocks expand to exactly that side, then a 0 count
  Stream,   // one stream of blocks over all stored sides, running across their ends
};

struct CopyqmOptions {
  CopyqmLayout layout = CopyqmLayout::Stream;
  std::string comment;       // stored between header and data, length at 6Fh
  int storedCylinders = -1;  // -1: all of them
};

// Block encoders.
void appendLiteralBlock(Bytes& out, std::span<const uint8_t> bytes);
void appendRunBlock(Bytes& out, uint8_t value, uint16_t count);  // count 1 to 32768
void appendEndBlock(Bytes& out);                                 // the count 0
// Runs of 6 and more become run blocks (at most 32767 long), the rest literal
// blocks of up to maxLiteral bytes; zeroEvery > 0 puts a 0 count after
// every zeroEvery-th block, which must change nothing.
Bytes copyqmBlocks(std::span<const uint8_t> data, size_t maxLiteral = 1000, size_t zeroEvery = 0);

// The 133-byte header: "CQ", the parameter block (17 bytes, as at boot-sector
// offset 11), stored cylinders at 90, cylinders at 91, comment length at 6Fh.
Bytes copyqmHeader(std::span<const uint8_t> parameterBlock, uint8_t storedCylinders,
                   uint8_t cylinders, uint16_t commentLength);

// The raw image as a file; the parameter block comes from its boot sector.
Bytes writeCopyqm(std::span<const uint8_t> raw, const CopyqmOptions& options = {});

}  // namespace flopex::testing
