#pragma once
// ImageDisk (.IMD) images: the ASCII header "IMD v.vv: date time" and a
// comment ended by 1Ah, then track records: mode, cylinder, head (bit 7:
// a cylinder map follows, bit 6: a head map), sector count, size code (FFh:
// a table of 16-bit sizes follows), the sector numbering map, the optional
// maps and size table, then one data record per sector.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/recorded_sector.h"

namespace flopex {

inline constexpr uint8_t kImageDiskCommentEnd = 0x1A;

inline constexpr size_t kImageDiskSignatureBytes = 4;
// Do the bytes begin with "IMD "?
bool hasImageDiskSignature(std::span<const uint8_t> file);
// Does the file begin as an ImageDisk image ("IMD " and a 1Ah after it)?
bool looksLikeImageDisk(std::span<const uint8_t> file);

struct ImageDiskImage {
  std::string header;  // the text before the 1Ah: header line and comment
  RecordedDisk disk;
};

std::optional<ImageDiskImage> parseImageDisk(std::span<const uint8_t> file);

}  // namespace flopex
