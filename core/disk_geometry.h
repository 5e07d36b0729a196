#pragma once
// The imaged diskette as the readers describe it: the BIOS parameter block
// of its boot sector, the offsets derived from it, and its capacity class.

#include <cstdint>
#include <string_view>

#include "core/byte_view.h"

namespace flopex {

using FormatCode = uint8_t;  // 0: not an image; from 1 on: the formats of the format table
inline constexpr FormatCode kNotAnImage = 0;
inline constexpr FormatCode kFirstFormat = 1;

enum class DiskType : uint8_t {
  Unknown = 0,
  Disk360K = 1,
  Disk720K = 2,
  Disk1200K = 3,
  Disk1440K = 4,
  Disk2880K = 5,
};

std::string_view diskTypeName(DiskType type);

inline constexpr size_t kBootSectorBytes = 512;
inline constexpr size_t kParameterBlockOffset = 11;
inline constexpr size_t kParameterBlockBytes = 17;

struct DiskGeometry {
  // The parameter block, in its boot-sector order.
  uint16_t bytesPerSector = 0;
  uint8_t sectorsPerCluster = 0;
  uint16_t reservedSectors = 0;
  uint8_t fatCount = 0;
  uint16_t rootEntries = 0;
  uint16_t totalSectors = 0;
  uint8_t mediaDescriptor = 0;
  uint16_t sectorsPerFat = 0;
  uint16_t sectorsPerTrack = 0;
  uint16_t headCount = 0;
  // The 32-bit sector count at boot-sector offset 32, where the 16-bit one
  // is 0 (volumes too large for it); 0 where none was read.
  uint32_t largeTotalSectors = 0;
  // Derived from the parameter block.
  uint16_t firstDataSector = 0;

  // Copies the 17 bytes of a parameter block (boot-sector offsets 11 to 27).
  void setParameterBlock(ByteView block);
  // Copies the parameter block out of a whole boot sector and derives
  // firstDataSector from it.
  void setFromBootSector(ByteView bootSector);
  // The FAT copies, then the root's sectors, behind the reserved ones;
  // 16-bit arithmetic.
  void computeFirstDataSector();
  // Sectors that the root's 32-byte entries fill, the last one counted
  // even when they fill it only in part; 0 without a sector size.
  uint32_t rootSectors() const;
};

// Data clusters of the volume the boot sector describes (32-bit, nothing
// wrapped); 0 without a cluster size.
uint32_t volumeClusters(const DiskGeometry& geometry);

// Is it a FAT12 volume at all? A FAT16 or FAT32 one has 4,085 clusters or
// more, and FAT32 gives no 16-bit sectors per FAT.
bool isFat12Volume(const DiskGeometry& geometry);

// The capacity rule on media descriptor and sectors per track.
DiskType bootSectorDiskType(const DiskGeometry& geometry);

}  // namespace flopex
