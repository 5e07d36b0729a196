#pragma once
// One-field changes to a valid raw FAT12 image (boot sector first, sectors
// in order), so that a test can show the one damaged byte it is about: a
// boot-sector field, a FAT entry, or a field of a directory entry in the
// root or in a subdirectory. The layout is read from the image's own boot
// sector, so find what you need (entries, chains) before changing the
// boot sector. Every helper checks its bounds and throws std::out_of_range
// (or std::invalid_argument for a value that does not fit) rather than
// write outside the image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace flopex::testing {

using ImageBytes = std::vector<uint8_t>;

// --- Boot sector ---

// The fields of the BIOS parameter block, by their boot-sector offset.
enum class BootField : uint8_t {
  BytesPerSector = 11,     // 16 bits
  SectorsPerCluster = 13,  // 8 bits
  ReservedSectors = 14,    // 16 bits
  FatCount = 16,           // 8 bits
  RootEntries = 17,        // 16 bits
  TotalSectors = 19,       // 16 bits
  MediaDescriptor = 21,    // 8 bits
  SectorsPerFat = 22,      // 16 bits
  SectorsPerTrack = 24,    // 16 bits
  HeadCount = 26,          // 16 bits
};

uint16_t bootField(const ImageBytes& image, BootField field);
// An 8-bit field takes values up to 255 only.
void setBootField(ImageBytes& image, BootField field, uint16_t value);

// Where the parts of the file system lie, as the boot sector says.
struct FatLayout {
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t fatCount = 0;
  uint32_t fatOffset = 0;  // byte offset of the first FAT
  uint32_t fatBytes = 0;   // bytes of one FAT
  uint32_t rootOffset = 0;
  uint32_t rootEntries = 0;
  uint32_t dataOffset = 0;  // byte offset of cluster 2
  uint32_t clusterBytes = 0;
  uint16_t lastCluster = 0;  // highest data cluster the sector count holds

  uint32_t clusterOffset(uint16_t cluster) const;
};
FatLayout fatLayout(const ImageBytes& image);

// --- FAT entries (12 bits each) ---

// The entry of a cluster in one FAT copy (0 is the first).
uint16_t fatEntry(const ImageBytes& image, uint16_t cluster, uint32_t copy = 0);
// Sets the entry in every FAT copy, so that a reader of either sees it.
void setFatEntry(ImageBytes& image, uint16_t cluster, uint16_t value);
void setFatEntryIn(ImageBytes& image, uint32_t copy, uint16_t cluster, uint16_t value);
// The chain from a first cluster: every data cluster up to an end mark, a
// value that is no data cluster, or a cluster seen before (not repeated).
std::vector<uint16_t> clusterChain(const ImageBytes& image, uint16_t firstCluster);

// --- Directory entries ---

inline constexpr size_t kEntryBytes = 32;

// Byte offset in the image of the entry that a "/"-separated path of 8.3
// names ("SUB/DEEP/DATA.BIN", matched without regard to case) names; the
// path "" is not an entry. Throws std::out_of_range when it is not there.
size_t entryOffset(const ImageBytes& image, std::string_view path);
// Byte offset of slot `index` of a directory ("" is the root), counting
// across the clusters of a subdirectory's chain.
size_t slotOffset(const ImageBytes& image, std::string_view directoryPath, size_t index);
// The first slot of a directory that is free (first byte 00h or E5h).
size_t freeSlotOffset(const ImageBytes& image, std::string_view directoryPath);

// The 11 bytes of the name and extension fields, exactly as given (pad
// with blanks yourself: "A       TXT").
void setEntryName(ImageBytes& image, size_t entry, std::string_view elevenBytes);
std::string entryName(const ImageBytes& image, size_t entry);
void setEntryAttributes(ImageBytes& image, size_t entry, uint8_t attributes);
uint8_t entryAttributes(const ImageBytes& image, size_t entry);
void setEntryFirstCluster(ImageBytes& image, size_t entry, uint16_t cluster);
uint16_t entryFirstCluster(const ImageBytes& image, size_t entry);
void setEntrySize(ImageBytes& image, size_t entry, uint32_t size);
uint32_t entrySize(const ImageBytes& image, size_t entry);
void setEntryDate(ImageBytes& image, size_t entry, uint16_t date);
uint16_t entryDate(const ImageBytes& image, size_t entry);
void setEntryTime(ImageBytes& image, size_t entry, uint16_t time);
uint16_t entryTime(const ImageBytes& image, size_t entry);

// Packed DOS fields from their parts, without any range check, so that a
// test can build the values no calendar has (month 13, hour 31).
uint16_t packDosDate(unsigned yearsSince1980, unsigned month, unsigned day);
uint16_t packDosTime(unsigned hour, unsigned minute, unsigned twoSeconds);

}  // namespace flopex::testing
