#pragma once
// The attribute bits of a DOS directory entry, as the diskette stores them
// and as the host seams take them.

#include <cstdint>

namespace flopex::dos_attributes {

inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kSubdirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
// Read-only, hidden, system and volume label together mark a fragment of
// a long name.
inline constexpr uint8_t kLongNameFragment = 0x0F;

}  // namespace flopex::dos_attributes
