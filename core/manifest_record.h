#pragma once
// What a manifest tells of one image and of each file and directory on it,
// as plain values: the walk and the image's survey fill them, the writers
// (JSON Lines, DFXML) only print them. Text fields are UTF-8; a name whose
// bytes no code page maps keeps them, and the writers make such bytes
// valid text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/disk_geometry.h"
#include "platform/content_digests.h"

namespace flopex {

struct ImageRecord {
  std::string image;                  // as the report line shows it
  uint64_t size = 0;                  // bytes of the image file
  std::optional<std::string> sha256;  // of the image file; none when it cannot be read whole
  FormatCode format = kNotAnImage;
  std::string formatName;
  std::string disk;  // the capacity's display name
  // The plain image: the sectors in order from the boot sector, the bytes
  // a conversion (/R) writes.
  uint32_t sectorBytes = 0;
  uint32_t sectors = 0;
  std::optional<std::string> rawSha256;  // none where the plain image cannot be had whole
  std::optional<std::string> label;      // the root's volume label, trailing blanks dropped
  // The FAT's view, for DFXML's volume.
  uint32_t clusterBytes = 0;
  uint32_t clusterCount = 0;
};

// A stretch of a file's bytes that lies in one piece in the plain image.
struct ByteRun {
  uint64_t fileOffset = 0;
  uint64_t imageOffset = 0;  // in the plain image
  uint64_t length = 0;       // the file's bytes in the run
  bool operator==(const ByteRun&) const = default;
};

// How much of a deleted entry could be written again.
enum class Recovery : uint8_t { Full, Part, None };

struct EntryRecord {
  bool directory = false;
  std::string path;       // as written, relative to the target, "/" between parts
  std::string shortName;  // the 8.3 name as text
  std::array<uint8_t, 11> shortNameBytes{};  // its 11 bytes as stored
  std::optional<std::string> longName;
  uint32_t size = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint8_t attributes = 0;
  uint16_t firstCluster = 0;
  std::vector<ByteRun> byteRuns;
  std::optional<DigestTexts> digests;    // files only: of the bytes as written
  std::vector<uint32_t> damagedSectors;  // plain-image sector numbers, ascending
  bool deleted = false;
  std::optional<Recovery> recovered;   // deleted entries only
  std::optional<std::string> written;  // the host path written; none when nothing was
};

struct ResultRecord {
  std::string image;
  std::string result;    // the English result message without its leading blanks
  uint32_t damaged = 0;  // files, directories and system areas with damaged sectors
  uint32_t datesNotSet = 0;
};

// Where the records go. An image's records come in order: the image, its
// entries in walk order, its result.
class ManifestWriter {
 public:
  virtual ~ManifestWriter() = default;
  virtual void image(const ImageRecord& record) = 0;
  virtual void entry(const EntryRecord& record) = 0;
  virtual void result(const ResultRecord& record) = 0;
  // After the last image.
  virtual void finish() = 0;
};

}  // namespace flopex
