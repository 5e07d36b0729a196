/*
 * Turns a boot sector's parameter block into a geometry, and derives from it the start of the data
 * area, the cluster count, the FAT12 test and the capacity class. setFromBootSector() copies the
 * fields before it computes firstDataSector, which is summed from them. volumeClusters() adds up
 * the same areas itself in 32 bits.
 */
#include "core/disk_geometry.h"

#include "core/dos_arithmetic.h"

namespace flopex {

std::string_view diskTypeName(DiskType type) {
  switch (type) {
    case DiskType::Disk360K: return "360K disk";
    case DiskType::Disk720K: return "720K disk";
    case DiskType::Disk1200K: return "1.2M disk";
    case DiskType::Disk1440K: return "1.44M disk";
    case DiskType::Disk2880K: return "2.88M disk";
    case DiskType::Unknown: break;
  }
  return "not known disk type";
}

void DiskGeometry::setParameterBlock(ByteView block) {
  bytesPerSector = block.u16(0);
  sectorsPerCluster = block.u8(2);
  reservedSectors = block.u16(3);
  fatCount = block.u8(5);
  rootEntries = block.u16(6);
  totalSectors = block.u16(8);
  mediaDescriptor = block.u8(10);
  sectorsPerFat = block.u16(11);
  sectorsPerTrack = block.u16(13);
  headCount = block.u16(15);
}

void DiskGeometry::setFromBootSector(ByteView bootSector) {
  setParameterBlock(bootSector.sub(kParameterBlockOffset, kParameterBlockBytes));
  // Assigned in every case, so a value from an earlier boot sector does not linger; a block too
  // short for the field gives 0.
  largeTotalSectors = totalSectors == 0 && bootSector.has(32, 4) ? bootSector.u32(32) : 0;
  computeFirstDataSector();
}

void DiskGeometry::computeFirstDataSector() {
  // A diskette has one FAT or two; any other count is read as the usual two.
  const uint32_t fatCopies = fatCount == 1 ? 1 : 2;
  // With 9 sectors per FAT, two FATs, 1 reserved sector and 14 root sectors this is 33.
  firstDataSector = wrap16(sectorsPerFat * fatCopies + reservedSectors + rootSectors());
}

uint32_t DiskGeometry::rootSectors() const {
  if (bytesPerSector == 0) return 0;
  // Rounds up: 224 entries fill 7168 bytes, exactly 14 sectors of 512, while 225 entries take 15.
  return (uint32_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
}

uint32_t volumeClusters(const DiskGeometry& g) {
  if (g.sectorsPerCluster == 0) return 0;
  const uint32_t fatCopies = g.fatCount == 1 ? 1 : 2;
  const uint32_t dataStart = uint32_t{g.reservedSectors} + fatCopies * g.sectorsPerFat + g.rootSectors();
  const uint32_t sectors = g.totalSectors != 0 ? g.totalSectors : g.largeTotalSectors;
  // The comparison keeps the unsigned subtraction from going below zero; a last partial cluster is
  // not counted.
  return sectors > dataStart ? (sectors - dataStart) / g.sectorsPerCluster : 0;
}

bool isFat12Volume(const DiskGeometry& g) {
  // 4,085 clusters is where FAT16 begins; the FAT type follows from the
  // cluster count alone.
  constexpr uint32_t kFirstFat16Count = 4085;
  return g.sectorsPerFat != 0 && volumeClusters(g) < kFirstFat16Count;
}

DiskType bootSectorDiskType(const DiskGeometry& geometry) {
  // The media byte goes high and the sectors per track low: F0h with 18 sectors makes F012h.
  const uint16_t key = wrap16(geometry.mediaDescriptor * 256 + geometry.sectorsPerTrack);
  switch (key) {
    case 0xFD09: return DiskType::Disk360K;
    case 0xF909: return DiskType::Disk720K;
    case 0xF90F: return DiskType::Disk1200K;
    case 0xF812:
    case 0xF012: return DiskType::Disk1440K;
    // DOS FORMAT gives a 2.88M diskette media F0h, as it does a 1.44M one.
    case 0xF824:
    case 0xF024: return DiskType::Disk2880K;
    default: return DiskType::Unknown;
  }
}

}  // namespace flopex
