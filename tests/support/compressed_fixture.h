#pragma once
// What the tests of the compressed formats (HD-COPY, COPYQM) share: byte
// helpers, a host that counts and spoils the reads of image files, and a
// fixture that writes an image file and drives a reader through the
// operations the registry and the expansion call.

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

#include "core/format_handler.h"
#include "core/image_file.h"
#include "core/image_tables.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix_services.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/fat_image.h"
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

  static SectorMappedReader& mapped(FormatHandler& reader) {
    return dynamic_cast<SectorMappedReader&>(reader);
  }

  // Sectors first to first + count - 1 as the reader delivers them, or
  // nothing when it fails.
  std::optional<Bytes> sectors(FormatHandler& reader, const std::string& name, uint16_t first,
                               uint16_t count = 1) {
    ImageFile file(dos_, name);
    if (!file.ok()) return std::nullopt;
    Bytes dest(count * kSector, 0);
    if (!mapped(reader).readSectors(context_, layout_, file.handle(), first, count, dest)) {
      return std::nullopt;
    }
    return dest;
  }

  // Every sector of the raw image, read one at a time, is the raw sector.
  void expectEverySector(FormatHandler& reader, const std::string& name, const Bytes& raw) {
    ImageFile file(dos_, name);
    ASSERT_TRUE(file.ok());
    Bytes got(kSector);
    for (size_t sector = 0; sector < raw.size() / kSector; ++sector) {
      ASSERT_TRUE(mapped(reader).readSectors(context_, layout_, file.handle(), static_cast<uint16_t>(sector),
                                             1, got))
          << "sector " << sector;
      ASSERT_EQ(got, sectorOf(raw, sector)) << "sector " << sector;
    }
  }

  // The FAT, the root directory and the first cluster come out of the
  // tables as they lie in the raw image.
  void expectTables(FormatHandler& reader, const std::string& name, const Bytes& raw) {
    ImageTables tables;
    ASSERT_TRUE(reader.loadTables(context_, name, layout_, tables));
    const DiskGeometry& g = layout_.geometry;
    const size_t fatAt = g.reservedSectors * kSector;
    ASSERT_GE(tables.fatCopy.size(), tables.fatBytes);
    EXPECT_TRUE(std::equal(tables.fatCopy.begin(), tables.fatCopy.begin() + tables.fatBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(fatAt)));
    const size_t rootAt = (g.fatCount * g.sectorsPerFat + g.reservedSectors) * kSector;
    ASSERT_GE(tables.rootCopy.size(), tables.rootBytes);
    EXPECT_TRUE(std::equal(tables.rootCopy.begin(), tables.rootCopy.begin() + tables.rootBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(rootAt)));
    ImageFile file(dos_, name);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(reader.readCluster(context_, layout_, file.handle(), 0, g.firstDataSector, tables));
    EXPECT_TRUE(std::equal(tables.clusterBuffer.begin(),
                           tables.clusterBuffer.begin() + tables.clusterBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(g.firstDataSector * kSector)));
  }

  testing::TempDir dir_;
  PosixDosServices host_;
  CountingDos dos_{host_};
  // readGeometry of the reader, keeping the layout as recognition does.
  bool readGeometry(FormatHandler& reader, const std::string& name) {
    layout_.ready = reader.readGeometry(context_, name, layout_);
    return layout_.ready;
  }

  ReaderContext context_{dos_};
  ImageLayout layout_;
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
