#pragma once
// What the tests of the compressed formats (HD-COPY, COPYQM) share: byte
// helpers, a host that counts and spoils the reads of image files, and a
// fixture that writes an image file, opens it through a format as
// recognition does and reads the image as the walk does.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/image_file.h"
#include "core/image_format.h"
#include "core/image_tables.h"
#include "core/sector_soundness.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix/posix_host.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/fat_image.h"
#include "tests/support/format_driver.h"
#include "tests/support/temp_dir.h"

namespace flopex::testing {

constexpr size_t kSector = 512;
constexpr uint8_t kFiller = testing::kUnstoredFiller;

constexpr std::array<DiskShape, 5> kAllShapes{testing::kShape360K, testing::kShape720K,
                                              testing::kShape1200K, testing::kShape1440K,
                                              testing::kShape2880K};

inline std::string shapeName(const DiskShape& shape) {
  return std::to_string(shape.cylinders) + " cylinders, " + std::to_string(shape.sectorsPerTrack) +
         " sectors";
}

inline void put16(Bytes& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

inline Bytes sectorOf(const Bytes& raw, size_t sector) {
  return Bytes(raw.begin() + static_cast<std::ptrdiff_t>(sector * kSector),
               raw.begin() + static_cast<std::ptrdiff_t>((sector + 1) * kSector));
}

inline Bytes filled(size_t count, uint8_t value) { return Bytes(count, value); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Appends tokens to an HD-COPY record and corrects its length field.
inline Bytes withTokens(Bytes record, std::initializer_list<uint8_t> tokens) {
  record.insert(record.end(), tokens);
  put16(record, 0, static_cast<uint16_t>(record.size() - 2));
  return record;
}

inline uint8_t markerOf(const Bytes& record) { return record.at(2); }

// Counts what the readers ask of the host's image files and forwards every
// call to it. A stretch of every file it reads can be made unreadable, as a bad sector
// is: a read that reaches into it fails, at once or (shortReads) after the
// bytes before the stretch.
class CountingDos final : public ImageFiles {
 public:
  explicit CountingDos(ImageFiles& host) : host_(host) {}
  int reads = 0;
  int opens = 0;
  int64_t badFrom = 0;
  int64_t badEnd = 0;
  bool shortReads = false;

  Opened openRead(std::string_view path) override {
    ++opens;
    return host_.openRead(path);
  }
  bool read(Handle file, std::span<uint8_t> buffer) override {
    const int32_t got = readUpTo(file, buffer);
    return got >= 0 && static_cast<size_t>(got) == buffer.size();
  }
  int32_t readUpTo(Handle file, std::span<uint8_t> buffer) override {
    ++reads;
    int64_t& at = positions_[file];
    if (at < badEnd && at + static_cast<int64_t>(buffer.size()) > badFrom) {
      if (!shortReads || at >= badFrom) return -1;
      buffer = buffer.first(static_cast<size_t>(badFrom - at));
    }
    const int32_t got = host_.readUpTo(file, buffer);
    if (got > 0) at += got;
    return got;
  }
  bool seek(Handle file, int32_t position) override {
    if (!host_.seek(file, position)) return false;
    positions_[file] = position;
    return true;
  }
  int32_t fileSize(Handle file) override { return host_.fileSize(file); }
  bool close(Handle file) override { return host_.close(file); }
 private:
  ImageFiles& host_;
  std::map<Handle, int64_t> positions_;
};

class CompressedReaderFixture : public ::testing::Test {
 protected:
  // Writes the bytes as a file of the scratch directory; its absolute host
  // path is a DOS path for the POSIX services.
  std::string writeImage(const Bytes& bytes, const std::string& name = "DISK.IMG") {
    const auto path = dir_.path() / name;
    writeFile(path, bytes);
    return path.string();
  }

  bool probe(const ImageFormat& format, const std::string& name) {
    return probeFile(dos_, format, name);
  }

  // Opens the named file through the format, as recognition does. True
  // when the format read the geometry (the image is the format's own).
  bool readGeometry(const ImageFormat& format, const std::string& name) {
    image_ = openFile(dos_, format, name, 3, layout_);
    return dynamic_cast<SectorMappedImage*>(image_.get()) != nullptr;
  }

  SectorMappedImage& mapped() { return dynamic_cast<SectorMappedImage&>(*image_); }

  // Sectors first to first + count - 1 as the image's own mapping
  // delivers them, or nothing when it fails or the image reads nothing
  // (its geometry could not be read).
  std::optional<Bytes> sectors(uint16_t first, uint16_t count = 1) {
    Bytes dest(count * kSector, 0);
    auto* image = dynamic_cast<SectorMappedImage*>(image_.get());
    if (image == nullptr || !image->readImagedSectors(first, count, dest)) return std::nullopt;
    return dest;
  }

  // Every sector of the raw image, read one at a time, is the raw sector;
  // the plain image's sectors, read all at once, are the raw image too.
  void expectEverySector(const Bytes& raw) {
    Bytes got(kSector);
    const size_t count = raw.size() / kSector;
    for (size_t sector = 0; sector < count; ++sector) {
      ASSERT_TRUE(mapped().readImagedSectors(static_cast<uint16_t>(sector), 1, got))
          << "sector " << sector;
      ASSERT_EQ(got, sectorOf(raw, sector)) << "sector " << sector;
    }
    Bytes all(count * kSector);
    std::vector<SectorSoundness> soundness(count);
    ASSERT_TRUE(image_->readSectors(0, all, soundness));
    EXPECT_EQ(all, Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(count * kSector)));
  }

  bool loadTables(ImageTables& tables) { return copyTables(*image_, tables); }
  bool readCluster(int32_t position, uint16_t firstSector, const ImageTables& tables) {
    return readClusterAt(*image_, position, firstSector, tables, clusterBuffer_);
  }

  // The FAT, the root directory and the first cluster come out of the
  // tables as they lie in the raw image.
  void expectTables(const Bytes& raw) {
    ImageTables tables;
    ASSERT_TRUE(loadTables(tables));
    const DiskGeometry& g = layout_.geometry;
    const size_t fatAt = g.reservedSectors * kSector;
    ASSERT_GE(tables.fatCopy.size(), tables.fatBytes);
    EXPECT_TRUE(std::equal(tables.fatCopy.begin(), tables.fatCopy.begin() + tables.fatBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(fatAt)));
    const size_t rootAt = (g.fatCount * g.sectorsPerFat + g.reservedSectors) * kSector;
    ASSERT_GE(tables.rootCopy.size(), tables.rootBytes);
    EXPECT_TRUE(std::equal(tables.rootCopy.begin(), tables.rootCopy.begin() + tables.rootBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(rootAt)));
    ASSERT_TRUE(readCluster(0, g.firstDataSector, tables));
    EXPECT_TRUE(std::equal(clusterBuffer_.begin(), clusterBuffer_.begin() + tables.clusterBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(g.firstDataSector * kSector)));
  }

  testing::TempDir dir_;
  PosixHost host_;
  CountingDos dos_{host_};
  // The layout of the image before, then of the image opened last.
  ImageLayout layout_;
  std::unique_ptr<DiskImage> image_;
  std::vector<uint8_t> clusterBuffer_;
};

// COPYQM blocks from their counts: each count is written as a 16-bit
// value and followed by as many of the next entries, one byte each, as its
// block holds.
inline Bytes blocksOf(std::initializer_list<int> values) {
  Bytes out;
  for (auto it = values.begin(); it != values.end();) {
    const int count = *it++;
    out.push_back(static_cast<uint8_t>(count & 0xFF));
    out.push_back(static_cast<uint8_t>((count >> 8) & 0xFF));
    const int data = count > 0 ? count : (count < 0 ? 1 : 0);
    for (int i = 0; i < data && it != values.end(); ++i) out.push_back(static_cast<uint8_t>(*it++));
  }
  return out;
}

}  // namespace flopex::testing
