#pragma once
// What the tests of the reordered formats (DUP, DISKDUPE, QCOPY) share:
// boot sectors and tagged blocks built in code, and a fixture that writes
// an image file, opens it through a format as recognition does and reads
// the image as the walk and the conversion do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/image_file.h"
#include "core/image_format.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix/posix_host.h"
#include "tests/support/fat_image.h"
#include "tests/support/format_driver.h"
#include "tests/support/reordered_writers.h"
#include "tests/support/temp_dir.h"

namespace flopex::testing {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSector = 512;

inline void put16(Bytes& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

inline void put32(Bytes& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t get32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A diskette's boot-sector parameter block, in the fields the readers use.
struct BootFields {
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fatCount = 2;
  uint16_t rootEntries = 224;
  uint16_t totalSectors = 2880;
  uint8_t media = 0xF0;
  uint16_t sectorsPerFat = 9;
  uint16_t sectorsPerTrack = 18;
  uint16_t heads = 2;
};

inline Bytes bootSector(const BootFields& f) {
  Bytes boot(kSector, 0);
  boot[0] = 0xEB;
  boot[1] = 0x3C;
  boot[2] = 0x90;
  put16(boot, 11, f.bytesPerSector);
  boot[13] = f.sectorsPerCluster;
  put16(boot, 14, f.reservedSectors);
  boot[16] = f.fatCount;
  put16(boot, 17, f.rootEntries);
  put16(boot, 19, f.totalSectors);
  boot[21] = f.media;
  put16(boot, 22, f.sectorsPerFat);
  put16(boot, 24, f.sectorsPerTrack);
  put16(boot, 26, f.heads);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

inline BootFields bootFor(uint8_t media, uint16_t sectorsPerTrack) {
  BootFields f;
  f.media = media;
  f.sectorsPerTrack = sectorsPerTrack;
  f.totalSectors = static_cast<uint16_t>(sectorsPerTrack * 2 * 80);
  // A 2.88M diskette has clusters of two sectors: with one it would hold
  // more clusters than FAT12 numbers.
  if (sectorsPerTrack > 18) f.sectorsPerCluster = 2;
  return f;
}

// Every 512-byte block from base on carries its own file offset in its
// first four bytes, so a delivered sector shows where it was read from.
inline void tagBlocks(Bytes& file, size_t base) {
  for (size_t p = base; p + kSector <= file.size(); p += kSector) {
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(p), kSector,
                static_cast<uint8_t>(p / kSector));
    put32(file, p, static_cast<uint32_t>(p));
  }
}

inline void place(Bytes& file, size_t offset, const Bytes& bytes) {
  ASSERT_LE(offset + bytes.size(), file.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

inline bool allBytes(const uint8_t* bytes, size_t count, uint8_t value) {
  return std::all_of(bytes, bytes + count, [value](uint8_t b) { return b == value; });
}

class ReorderedReaderTest : public ::testing::Test {
 protected:
  // Writes the bytes as a new file of the scratch directory; its absolute
  // host path is a DOS path for the POSIX services.
  std::string writeImage(const Bytes& bytes, const std::string& name = "DISK.IMG") {
    const auto path = dir_.path() / name;
    writeFile(path, bytes);
    return path.string();
  }

  bool probe(const ImageFormat& format, const std::string& name) {
    return probeFile(dos, format, name);
  }

  // Opens the named file through the format, as recognition does. True
  // when the format read the geometry (the image is the format's own).
  bool readGeometry(const ImageFormat& format, const std::string& name) {
    image = openFile(dos, format, name, 1, layout);
    return dynamic_cast<SectorMappedImage*>(image.get()) != nullptr;
  }

  SectorMappedImage& mapped() { return dynamic_cast<SectorMappedImage&>(*image); }

  // The image's own sector mapping, into dest.
  bool readSectors(uint16_t first, uint16_t count, std::span<uint8_t> dest) {
    return mapped().readImagedSectors(first, count, dest);
  }

  // The file offset that one tagged sector was read from.
  uint32_t sourceOf(uint16_t sector) {
    Bytes dest(kSector, 0);
    EXPECT_TRUE(readSectors(sector, 1, dest)) << "sector " << sector;
    return get32(dest.data());
  }

  bool loadTables(ImageTables& tables) { return copyTables(*image, tables); }
  bool readCluster(int32_t position, uint16_t firstSector, const ImageTables& tables) {
    return readClusterAt(*image, position, firstSector, tables, clusterBuffer);
  }

  testing::TempDir dir_;
  PosixHost dos;
  // The layout of the image before, then of the image opened last.
  ImageLayout layout;
  std::unique_ptr<DiskImage> image;
  std::vector<uint8_t> clusterBuffer;
};

}  // namespace flopex::testing
