#pragma once
// Test-side writers that wrap a raw FAT12 image (its sectors in order, the
// boot sector first) in the files of the copiers that store cylinders or
// tracks in an order of their own: DUP, DISKDUPE and QCOPY. Sectors per
// track come from the raw image's boot sector; its sectors must have 512
// bytes. The writers throw std::invalid_argument for an image that the
// format cannot hold (too many cylinders or tracks, no sectors per track).

#include <cstdint>
#include <optional>
#include <vector>

namespace flopex::testing {

// The geometry a writer takes from the raw image's boot sector.
struct RawImageGeometry {
  uint16_t bytesPerSector = 0;
  uint16_t sectorsPerTrack = 0;
  uint16_t headCount = 0;
  uint8_t mediaDescriptor = 0;
  // Sectors in the raw image (its length over 512, a partial one counted).
  uint32_t sectorCount = 0;
};
RawImageGeometry rawImageGeometry(const std::vector<uint8_t>& raw);

struct DupOptions {
  // A cylinder whose bytes all have one value is left out of the file and
  // named in the table by storage kind 2 with that fill byte.
  bool leaveOutFilledCylinders = false;
  // DUP's way with a 1.2M diskette (15 sectors per track): disk-type byte 4
  // and each side stored in 18 sectors, the last 3 of them padding.
  bool wideTrackLayout = false;
  // Disk-type byte to write instead of the one the geometry gives.
  std::optional<uint8_t> diskTypeByte;
};

struct DiskdupeOptions {
  // A track whose bytes are all F6h gets present byte 0; one filled with
  // any other single byte gets present byte 2 with that byte in entry byte
  // 1. Neither takes a slot.
  bool leaveOutFilledTracks = false;
  // Tracks after the first take their slots in reverse track order (track 0
  // stays in slot 1, where the boot sector is read).
  bool slotsOutOfTrackOrder = false;
  // A 1.2M diskette (15 sectors per track) kept in 18-sector slots: type
  // byte 4.
  bool wideSlots = false;
  // Type byte to write instead of the one the geometry gives.
  std::optional<uint8_t> typeByte;
};

struct QcopyOptions {
  // A cylinder whose bytes are all F6h gets map byte 0 and takes no room.
  bool leaveOutFilledCylinders = false;
};

std::vector<uint8_t> writeDupImage(const std::vector<uint8_t>& raw, const DupOptions& options = {});
std::vector<uint8_t> writeDiskdupeImage(const std::vector<uint8_t>& raw,
                                        const DiskdupeOptions& options = {});
std::vector<uint8_t> writeQcopyImage(const std::vector<uint8_t>& raw,
                                     const QcopyOptions& options = {});

// The disk-type byte and type byte the writers choose by default, from the
// boot sector's media descriptor and sectors per track.
uint8_t dupDiskTypeByte(const RawImageGeometry& geometry);
uint8_t diskdupeTypeByte(const RawImageGeometry& geometry);

}  // namespace flopex::testing
