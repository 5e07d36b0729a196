#pragma once
// Writers of TeleDisk (.TD0) and ImageDisk (.IMD) images, from the
// published notes of both formats, for the tests and the fuzz seeds: every
// field is set by the test, so damaged, interleaved, out-of-order and
// double-stepped images are as easy to make as plain ones.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flopex::testing {

// One sector record: its IDs, size code and bytes.
struct ContainerSector {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t sector = 1;
  uint8_t sizeCode = 2;  // 512 bytes
  std::vector<uint8_t> data;  // empty: the record holds no data
  // TeleDisk: flags (01h duplicate, 02h CRC error, 04h deleted, 10h
  // skipped as free, 20h no data) and the data block's encoding (0 raw,
  // 1 a repeated two-byte pattern, 2 runs); a CRC byte that is not the
  // data's where given.
  uint8_t teleDiskFlags = 0;
  uint8_t encoding = 0;
  std::optional<uint8_t> crcByte;
  // ImageDisk: the data record's type (0 to 8); even types store the
  // sector's first byte only.
  uint8_t recordType = 1;
};

struct ContainerTrack {
  uint8_t cylinder = 0;  // physical
  uint8_t head = 0;      // physical
  std::vector<ContainerSector> sectors;
  // ImageDisk: the mode byte, whether the IDs go into cylinder and head
  // maps, and a size table instead of one size code.
  uint8_t mode = 5;
  bool cylinderMap = false;
  bool headMap = false;
  bool sizeTable = false;
};

enum class TeleDiskCompression { None, Lzhuf, Lzw1x };

struct TeleDiskRecipe {
  TeleDiskCompression compression = TeleDiskCompression::None;
  std::optional<std::string> comment;
  bool dosAllocation = false;
  uint8_t sides = 2;
  std::vector<ContainerTrack> tracks;
  bool endRecord = true;  // false: the image stops after its last track
};

// The CRC TeleDisk keeps (polynomial A097h, from 0), computed bit by bit
// as the notes describe it.
uint16_t teleDiskCheck(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> writeTeleDisk(const TeleDiskRecipe& recipe);

// The two compressions of everything after the header.
std::vector<uint8_t> compressLzhuf(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> compressTeledisk1x(const std::vector<uint8_t>& bytes);

struct ImageDiskRecipe {
  std::string comment = "written by the FLOPEX tests";
  std::vector<ContainerTrack> tracks;
};

std::vector<uint8_t> writeImageDisk(const ImageDiskRecipe& recipe);

// The sectors of a plain diskette (sectorsPerTrack × heads per cylinder,
// 512 bytes each) as tracks, sector numbers from 1, in the order given
// (empty: 1, 2, ...). Each track's physical cylinder is its cylinder ×
// step.
struct TrackSplit {
  int sectorsPerTrack = 9;
  int heads = 2;
  std::vector<uint8_t> sectorOrder;  // the interleave, e.g. 1 4 7 2 5 8 3 6 9
  int step = 1;                      // 2: double-stepped
  uint8_t encoding = 2;              // TeleDisk data blocks
  uint8_t recordType = 1;            // ImageDisk records; even ones where a sector is uniform
};
std::vector<ContainerTrack> splitIntoTracks(const std::vector<uint8_t>& raw, const TrackSplit& split);

}  // namespace flopex::testing
