/*
 * Reads and patches little-endian fields of a FAT12 image in place. Path lookups split a path into
 * 8.3 fields, compare them with directory slots level by level, and follow a subdirectory's
 * cluster chain through the FAT to the next set of slots. The byte offset this yields is what the
 * entry getters and setters take. No layout is kept between calls: it is derived again from the
 * boot sector, so a changed boot field moves where later FAT and path calls look, while offsets
 * already found stay as they were.
 */
#include "tests/support/fat_mutations.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

#include "dos/dos_attributes.h"

namespace flopex::testing {
namespace {

using dos_attributes::kSubdirectory;
using dos_attributes::kVolumeLabel;

// An 8-bit field has to be listed here, because the default is 16 bits. If FatCount (offset 16)
// counted as wide, setting it would also overwrite byte 17, the low byte of RootEntries.
bool isWide(BootField field) {
  switch (field) {
    case BootField::SectorsPerCluster:
    case BootField::FatCount:
    case BootField::MediaDescriptor:
      return false;
    default:
      return true;
  }
}

void need(const ImageBytes& image, size_t offset, size_t bytes) {
  // The first test keeps the subtraction from wrapping below zero, and subtracting instead of
  // adding keeps a huge offset from wrapping past it. In a 512-byte image, offset 511 with 2 bytes
  // throws, since 2 > 512 - 511.
  if (offset > image.size() || bytes > image.size() - offset) {
    throw std::out_of_range("offset " + std::to_string(offset) + " + " + std::to_string(bytes) +
                            " lies beyond an image of " + std::to_string(image.size()) + " bytes");
  }
}

uint16_t get16(const ImageBytes& image, size_t at) {
  need(image, at, 2);
  // Low byte first: the bytes 34h 12h read as 1234h.
  return static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
}

void put16(ImageBytes& image, size_t at, uint16_t value) {
  need(image, at, 2);
  image[at] = static_cast<uint8_t>(value & 0xFF);
  image[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t get32(const ImageBytes& image, size_t at) {
  need(image, at, 4);
  return static_cast<uint32_t>(get16(image, at)) |
         (static_cast<uint32_t>(get16(image, at + 2)) << 16);
}

void put32(ImageBytes& image, size_t at, uint32_t value) {
  put16(image, at, static_cast<uint16_t>(value & 0xFFFF));
  put16(image, at + 2, static_cast<uint16_t>(value >> 16));
}

// Clusters 0 and 1 hold no data, and lastCluster never exceeds FEFh, so free entries (000h) and
// the marks from FF0h to FFFh all answer false. That is what ends a chain walk.
bool isDataCluster(const FatLayout& layout, uint16_t cluster) {
  return cluster >= 2 && cluster <= layout.lastCluster;
}

// Changes ASCII letters only; blanks, digits and bytes from 80h up pass unchanged, whatever the
// locale.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The 11-byte field of an 8.3 name: "DATA.BIN" is "DATA    BIN".
std::string fieldsOf(std::string_view name) {
  const size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string extension(dot == std::string_view::npos ? "" : name.substr(dot + 1));
  // The length test must come before the resize calls, which would cut a longer name silently:
  // LONGNAME1.TXT would then match the entry LONGNAME.TXT.
  if (base.size() > 8 || extension.size() > 3) {
    throw std::invalid_argument("not an 8.3 name: " + std::string(name));
  }
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return upper(base + extension);
}

// Empty parts are dropped, so "/SUB//DEEP/" gives SUB and DEEP. Both "" and "/" give no parts,
// which callers take as the root.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Every slot of a directory, in order: the root's fixed table, or the
// clusters of a subdirectory's chain.
std::vector<size_t> directorySlots(const ImageBytes& image, const FatLayout& layout, bool isRoot,
                                   uint16_t firstCluster) {
  std::vector<size_t> slots;
  if (isRoot) {
    for (uint32_t i = 0; i < layout.rootEntries; ++i)
      slots.push_back(layout.rootOffset + i * kEntryBytes);
  } else {
    // Slots follow chain order, not disk order. With 512-byte clusters there are 16 slots in each,
    // so slot 16 is the first one of the chain's second cluster, wherever that lies. A first
    // cluster of 0 gives no slots at all.
    for (const uint16_t cluster : clusterChain(image, firstCluster)) {
      const size_t start = layout.clusterOffset(cluster);
      for (uint32_t i = 0; i < layout.clusterBytes / kEntryBytes; ++i)
        slots.push_back(start + i * kEntryBytes);
    }
  }
  // Checking the whole 32 bytes of each slot here lets callers index image[slot] and image[slot +
  // 11] directly.
  for (const size_t slot : slots) need(image, slot, kEntryBytes);
  return slots;
}

// The slots of the directory a path names ("" is the root).
std::vector<size_t> slotsOfDirectory(const ImageBytes& image, std::string_view directoryPath) {
  const FatLayout layout = fatLayout(image);
  if (components(directoryPath).empty()) return directorySlots(image, layout, true, 0);
  const size_t entry = entryOffset(image, directoryPath);
  // Without this test the contents of an ordinary file would be taken for directory slots.
  if ((entryAttributes(image, entry) & kSubdirectory) == 0) {
    throw std::invalid_argument(std::string(directoryPath) + " is no directory");
  }
  return directorySlots(image, layout, false, entryFirstCluster(image, entry));
}

}  // namespace

uint16_t bootField(const ImageBytes& image, BootField field) {
  const size_t at = static_cast<size_t>(field);
  if (isWide(field)) return get16(image, at);
  need(image, at, 1);
  return image[at];
}

void setBootField(ImageBytes& image, BootField field, uint16_t value) {
  const size_t at = static_cast<size_t>(field);
  if (isWide(field)) {
    put16(image, at, value);
    return;
  }
  // Checked before anything is written; the cast below would otherwise turn 1FFh into FFh.
  if (value > 0xFF)
    throw std::invalid_argument("an 8-bit field cannot hold " + std::to_string(value));
  need(image, at, 1);
  image[at] = static_cast<uint8_t>(value);
}

uint32_t FatLayout::clusterOffset(uint16_t cluster) const {
  // For clusters 0 and 1 the unsigned subtraction below would wrap. With dataOffset 16896 and
  // 512-byte clusters, cluster 5 lies at 16896 + 3 * 512 = 18432. There is no upper limit here;
  // directorySlots checks its offsets against the image afterwards.
  if (cluster < 2) throw std::out_of_range("cluster " + std::to_string(cluster) + " holds no data");
  return dataOffset + (static_cast<uint32_t>(cluster) - 2) * clusterBytes;
}

FatLayout fatLayout(const ImageBytes& image) {
  FatLayout l;
  l.bytesPerSector = bootField(image, BootField::BytesPerSector);
  l.sectorsPerCluster = bootField(image, BootField::SectorsPerCluster);
  l.fatCount = bootField(image, BootField::FatCount);
  const uint32_t reserved = bootField(image, BootField::ReservedSectors);
  const uint32_t sectorsPerFat = bootField(image, BootField::SectorsPerFat);
  l.rootEntries = bootField(image, BootField::RootEntries);
  // Both values end up as divisors below: the sector size when the root is rounded, and their
  // product when clusters are counted.
  if (l.bytesPerSector == 0 || l.sectorsPerCluster == 0) {
    throw std::invalid_argument("the boot sector describes no usable layout");
  }
  l.fatOffset = reserved * l.bytesPerSector;
  l.fatBytes = sectorsPerFat * l.bytesPerSector;
  l.rootOffset = l.fatOffset + l.fatCount * l.fatBytes;
  // The root table takes whole sectors, so its size is rounded up: 100 entries are 3200 bytes,
  // which become 7 sectors of 512, or 3584 bytes.
  const uint32_t rootBytes =
      (l.rootEntries * kEntryBytes + l.bytesPerSector - 1) / l.bytesPerSector * l.bytesPerSector;
  l.dataOffset = l.rootOffset + rootBytes;
  l.clusterBytes = l.sectorsPerCluster * l.bytesPerSector;
  const uint32_t totalBytes =
      static_cast<uint32_t>(bootField(image, BootField::TotalSectors)) * l.bytesPerSector;
  // Division drops a partial cluster at the end. A total that does not reach past dataOffset gives
  // 0 instead of a wrapped difference.
  const uint32_t clusters =
      totalBytes > l.dataOffset ? (totalBytes - l.dataOffset) / l.clusterBytes : 0;
  const uint32_t fatCapacity = l.fatBytes * 2 / 3;  // entries the FAT holds, 0 and 1 included
  // Numbering starts at 2, so the last of n clusters is n + 1. With 2880 sectors of 512 bytes,
  // dataOffset 16896 and one sector per cluster there are 2847 clusters, and the last is 2848. A
  // FAT too short for that lowers the limit, and FEFh keeps the reserved, bad and end marks out.
  // With no clusters the result is at most 1, so no number passes isDataCluster.
  l.lastCluster = static_cast<uint16_t>(
      std::min({clusters + 1, fatCapacity >= 1 ? fatCapacity - 1 : 0u, 0xFEFu}));
  return l;
}

uint16_t fatEntry(const ImageBytes& image, uint16_t cluster, uint32_t copy) {
  const FatLayout l = fatLayout(image);
  if (copy >= l.fatCount) throw std::out_of_range("no FAT copy " + std::to_string(copy));
  // Entries are 12 bits, so two share three bytes and entry n starts at byte n * 3 / 2. Cluster 2
  // starts at byte 3 and uses the low 12 bits of the word there; cluster 3 starts at byte 4 and
  // uses the high 12.
  const size_t within = static_cast<size_t>(cluster) + cluster / 2;
  // Both bytes of the word must lie in this copy, or the read would run into the next copy or the
  // root. In a 512-byte FAT, cluster 340 uses bytes 510 and 511 and is the last that fits.
  if (within + 2 > l.fatBytes)
    throw std::out_of_range("cluster " + std::to_string(cluster) + " lies beyond the FAT");
  const uint16_t word = get16(image, l.fatOffset + copy * l.fatBytes + within);
  return (cluster & 1) ? static_cast<uint16_t>(word >> 4) : static_cast<uint16_t>(word & 0x0FFF);
}

void setFatEntryIn(ImageBytes& image, uint32_t copy, uint16_t cluster, uint16_t value) {
  if (value > 0x0FFF)
    throw std::invalid_argument("a FAT12 entry cannot hold " + std::to_string(value));
  const FatLayout l = fatLayout(image);
  if (copy >= l.fatCount) throw std::out_of_range("no FAT copy " + std::to_string(copy));
  const size_t within = static_cast<size_t>(cluster) + cluster / 2;
  if (within + 2 > l.fatBytes)
    throw std::out_of_range("cluster " + std::to_string(cluster) + " lies beyond the FAT");
  const size_t at = l.fatOffset + copy * l.fatBytes + within;
  const uint16_t word = get16(image, at);
  // The word also holds four bits of the neighbouring entry, which must survive. Setting cluster 3
  // to ABCh in a word of 1237h gives ABC7h; the 7 belongs to cluster 2.
  const uint16_t changed = (cluster & 1) ? static_cast<uint16_t>((word & 0x000F) | (value << 4))
                                         : static_cast<uint16_t>((word & 0xF000) | value);
  put16(image, at, changed);
}

void setFatEntry(ImageBytes& image, uint16_t cluster, uint16_t value) {
  const uint32_t copies = fatLayout(image).fatCount;
  // A FAT count of 0 leaves the image unchanged.
  for (uint32_t copy = 0; copy < copies; ++copy) setFatEntryIn(image, copy, cluster, value);
}

std::vector<uint16_t> clusterChain(const ImageBytes& image, uint16_t firstCluster) {
  const FatLayout l = fatLayout(image);
  std::vector<uint16_t> chain;
  std::set<uint16_t> seen;
  uint16_t cluster = firstCluster;
  // The set ends a looping chain: 5 to 6 and back to 5 gives 5, 6. Links are read from the first
  // FAT copy only, so a change made to another copy alone does not alter the result.
  while (isDataCluster(l, cluster) && seen.insert(cluster).second) {
    chain.push_back(cluster);
    cluster = fatEntry(image, cluster);
  }
  return chain;
}

size_t entryOffset(const ImageBytes& image, std::string_view path) {
  const std::vector<std::string> parts = components(path);
  if (parts.empty()) throw std::out_of_range("the root is no entry");
  const FatLayout layout = fatLayout(image);
  std::vector<size_t> slots = directorySlots(image, layout, true, 0);
  for (size_t level = 0; level < parts.size(); ++level) {
    const std::string wanted = fieldsOf(parts[level]);
    size_t found = SIZE_MAX;
    for (const size_t slot : slots) {
      // A first byte of 00h ends the used part of a directory, so a matching name behind it is not
      // found.
      if (image[slot] == 0x00) break;
      // Deleted entries are passed over, and so are volume labels; long-name entries carry the
      // label bit too and drop out here.
      if (image[slot] == 0xE5 || (image[slot + 11] & kVolumeLabel) != 0) continue;
      if (upper(entryName(image, slot)) == wanted) {
        found = slot;
        break;
      }
    }
    if (found == SIZE_MAX) throw std::out_of_range("no entry " + std::string(path));
    if (level + 1 == parts.size()) return found;
    // Go down one level: the entry just found supplies the first cluster of the directory searched
    // next.
    slots = directorySlots(image, layout, false, entryFirstCluster(image, found));
  }
  throw std::out_of_range("no entry " + std::string(path));
}

size_t slotOffset(const ImageBytes& image, std::string_view directoryPath, size_t index) {
  const std::vector<size_t> slots = slotsOfDirectory(image, directoryPath);
  // The index counts free and deleted slots as well as used ones.
  if (index >= slots.size())
    throw std::out_of_range("directory has no slot " + std::to_string(index));
  return slots[index];
}

// Only finds the slot and reserves nothing, so a second call gives the same offset until its first
// byte is changed. A full subdirectory is not extended by another cluster.
size_t freeSlotOffset(const ImageBytes& image, std::string_view directoryPath) {
  for (const size_t slot : slotsOfDirectory(image, directoryPath)) {
    if (image[slot] == 0x00 || image[slot] == 0xE5) return slot;
  }
  throw std::out_of_range("directory " + std::string(directoryPath) + " is full");
}

void setEntryName(ImageBytes& image, size_t entry, std::string_view elevenBytes) {
  if (elevenBytes.size() != 11) throw std::invalid_argument("a name field has 11 bytes");
  need(image, entry, kEntryBytes);
  // The first byte also carries the entry's state: E5h hides the entry from entryOffset, and 00h
  // hides it together with the slots behind it.
  std::copy(elevenBytes.begin(), elevenBytes.end(),
            image.begin() + static_cast<std::ptrdiff_t>(entry));
}

std::string entryName(const ImageBytes& image, size_t entry) {
  need(image, entry, kEntryBytes);
  return std::string(image.begin() + static_cast<std::ptrdiff_t>(entry),
                     image.begin() + static_cast<std::ptrdiff_t>(entry + 11));
}

void setEntryAttributes(ImageBytes& image, size_t entry, uint8_t attributes) {
  // The whole 32-byte entry must fit although one byte is written; the time, date, cluster and
  // size setters check only the bytes they touch.
  need(image, entry, kEntryBytes);
  image[entry + 11] = attributes;
}

uint8_t entryAttributes(const ImageBytes& image, size_t entry) {
  need(image, entry, kEntryBytes);
  return image[entry + 11];
}

void setEntryTime(ImageBytes& image, size_t entry, uint16_t time) {
  put16(image, entry + 22, time);
}
uint16_t entryTime(const ImageBytes& image, size_t entry) { return get16(image, entry + 22); }
void setEntryDate(ImageBytes& image, size_t entry, uint16_t date) {
  put16(image, entry + 24, date);
}
uint16_t entryDate(const ImageBytes& image, size_t entry) { return get16(image, entry + 24); }
// Changes the directory entry alone; the FAT keeps its old chain. For a subdirectory, later path
// lookups follow the new cluster.
void setEntryFirstCluster(ImageBytes& image, size_t entry, uint16_t cluster) {
  put16(image, entry + 26, cluster);
}
uint16_t entryFirstCluster(const ImageBytes& image, size_t entry) {
  return get16(image, entry + 26);
}
// The size is not compared with the length of the cluster chain, so the two may disagree.
void setEntrySize(ImageBytes& image, size_t entry, uint32_t size) {
  put32(image, entry + 28, size);
}
uint32_t entrySize(const ImageBytes& image, size_t entry) { return get32(image, entry + 28); }

uint16_t packDosDate(unsigned yearsSince1980, unsigned month, unsigned day) {
  // Year in bits 9 to 15, month in 5 to 8, day in 0 to 4: 17 May 2024 is (44, 5, 17) and gives
  // 58B1h. The masks keep an oversized part out of its neighbours, so month 13 is stored as it is
  // but month 16 becomes 0.
  return static_cast<uint16_t>(((yearsSince1980 & 0x7F) << 9) | ((month & 0x0F) << 5) |
                               (day & 0x1F));
}

uint16_t packDosTime(unsigned hour, unsigned minute, unsigned twoSeconds) {
  // Hour in bits 11 to 15, minute in 5 to 10, seconds halved in 0 to 4: 13:45:30 is (13, 45, 15)
  // and gives 6DAFh.
  return static_cast<uint16_t>(((hour & 0x1F) << 11) | ((minute & 0x3F) << 5) |
                               (twoSeconds & 0x1F));
}

}  // namespace flopex::testing
