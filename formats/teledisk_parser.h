#pragma once
// TeleDisk (.TD0) images: the 12-byte header, the optional comment block,
// then track records (sector count, cylinder, head, CRC byte; count FFh
// ends the image), each followed by its sector records and their data
// blocks. "TD" images store the records as they are; "td" ("advanced")
// images compress everything after the header.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/recorded_sector.h"

namespace flopex {

inline constexpr size_t kTeleDiskHeaderBytes = 12;

// The check TeleDisk keeps of its header, comment and sector data:
// CRC-16 with polynomial A097h, starting from 0.
uint16_t teleDiskCrc(std::span<const uint8_t> bytes, uint16_t start = 0);

struct TeleDiskHeader {
  bool advanced = false;  // "td"
  uint8_t version = 0;    // 21 for 2.1
  uint8_t stepping = 0;   // bit 7: a comment block follows
  bool dosAllocation = false;
  uint8_t sides = 0;
};

// The header when the bytes begin with "TD" or "td" and its CRC holds.
std::optional<TeleDiskHeader> readTeleDiskHeader(std::span<const uint8_t> file);

struct TeleDiskImage {
  TeleDiskHeader header;
  std::string comment;
  bool commentCrcOk = true;
  RecordedDisk disk;
};

// The whole image; nullopt when the header is not TeleDisk's.
std::optional<TeleDiskImage> parseTeleDisk(std::span<const uint8_t> file);

// Bytes that the records behind the header can take at most on a diskette
// of the header's sides: the limit of the decompression.
size_t teleDiskStreamLimit(const TeleDiskHeader& header);

// One data block's payload (after its length word and encoding byte)
// decoded into dest; false when the encoding is unknown or the payload
// does not make exactly dest.size() bytes.
bool decodeTeleDiskBlock(uint8_t encoding, std::span<const uint8_t> payload,
                         std::span<uint8_t> dest);

}  // namespace flopex
