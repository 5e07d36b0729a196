// The readers of the compressed formats: HD-COPY 1.7x (code 3), HD-COPY
// 1.7α (code 6) and COPYQM (code 5). The decoders are tested on bytes in
// memory; the readers on image files written into a scratch directory and
// driven through the operations the registry and the expansion call.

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

#include "core/disk_geometry.h"
#include "core/format_handler.h"
#include "core/image_file.h"
#include "core/image_tables.h"
#include "formats/copyqm_blocks.h"
#include "formats/copyqm_format.h"
#include "formats/hdcopy_format.h"
#include "formats/hdcopy_record.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix_services.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

using testing::Bytes;
using testing::CopyqmLayout;
using testing::CopyqmOptions;
using testing::DiskShape;
using testing::HdCopyVersion;

constexpr size_t kSector = 512;
// What sectors of a side that the image does not store must read as; tests compare against it
// wherever a map entry, a stored-cylinder count or an early end of the stream leaves a side out.
constexpr uint8_t kFiller = testing::kUnstoredFiller;

constexpr std::array<DiskShape, 5> kAllShapes{testing::kShape360K, testing::kShape720K,
                                              testing::kShape1200K, testing::kShape1440K,
                                              testing::kShape2880K};

std::string shapeName(const DiskShape& shape) {
  return std::to_string(shape.cylinders) + " cylinders, " + std::to_string(shape.sectorsPerTrack) +
         " sectors";
}

// Stores value low byte first, as the boot sector, the record lengths and the COPYQM header hold
// their 16-bit fields: 0x1234 becomes 34h 12h. at() throws when either byte would lie outside, so
// the vector must already be long enough.
void put16(Bytes& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

// Copies 512 bytes from sector * 512 on. raw must hold the whole sector, because the iterators are
// not checked: sector 8 is bytes 4096 to 4607.
Bytes sectorOf(const Bytes& raw, size_t sector) {
  return Bytes(raw.begin() + static_cast<std::ptrdiff_t>(sector * kSector),
               raw.begin() + static_cast<std::ptrdiff_t>((sector + 1) * kSector));
}

Bytes filled(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Appends tokens to an HD-COPY record and corrects its length field.
Bytes withTokens(Bytes record, std::initializer_list<uint8_t> tokens) {
  record.insert(record.end(), tokens);
  // The length counts the marker and the tokens but not its own two bytes, so a record of 8 bytes
  // in all says 6. It must be set after the insert, when the size is final.
  put16(record, 0, static_cast<uint16_t>(record.size() - 2));
  return record;
}

// The marker stands right behind the two length bytes. Tokens appended by hand must use the
// record's own marker, or the run they mean would be read as literals.
uint8_t markerOf(const Bytes& record) { return record.at(2); }

// Counts what the readers ask of the host and forwards every call to it.
// A stretch of every file it reads can be made unreadable, as a bad sector
// is: a read that reaches into it fails, at once or (shortReads) after the
// bytes before the stretch.
class CountingDos final : public DosServices {
 public:
  explicit CountingDos(DosServices& host) : host_(host) {}
  // Counts calls of readUpTo, those made through read and those that fail in the bad stretch
  // included. Tests set it to 0 just before the step whose host reads they want to count.
  int reads = 0;
  int opens = 0;
  // The unreadable stretch runs from badFrom up to but not including badEnd, in positions of the
  // file. With badEnd at 0 no position lies below it, so nothing is bad; a test heals the stretch
  // by setting just that field back.
  int64_t badFrom = 0;
  int64_t badEnd = 0;
  bool shortReads = false;

  Opened openRead(std::string_view path) override {
    ++opens;
    return host_.openRead(path);
  }
  // Goes through readUpTo rather than the host's own read, so that an exact read is counted and
  // meets the bad stretch too. A short answer, as shortReads produces, makes it fail.
  bool read(Handle file, std::span<uint8_t> buffer) override {
    const int32_t got = readUpTo(file, buffer);
    return got >= 0 && static_cast<size_t>(got) == buffer.size();
  }
  int32_t readUpTo(Handle file, std::span<uint8_t> buffer) override {
    ++reads;
    // The call does not say where in the file it reads, so the position is kept here by handle: a
    // handle not seen before starts at 0, seek sets it, and delivered bytes move it on.
    int64_t& at = positions_[file];
    // True when the bytes asked for overlap the stretch. A read that ends exactly at badFrom or
    // starts at badEnd does not touch it and goes to the host as usual.
    if (at < badEnd && at + static_cast<int64_t>(buffer.size()) > badFrom) {
      // With shortReads a read that starts before the stretch is cut to the good bytes: 512 bytes
      // asked at 1163 against a stretch from 1263 become 100. The next read then starts at 1263,
      // inside the stretch, and fails.
      if (!shortReads || at >= badFrom) return -1;
      buffer = buffer.first(static_cast<size_t>(badFrom - at));
    }
    const int32_t got = host_.readUpTo(file, buffer);
    // Delivered bytes alone advance the position. An error (-1) or an end of file (0) leaves it,
    // in step with a host that has not moved.
    if (got > 0) at += got;
    return got;
  }
  bool seek(Handle file, int32_t position) override {
    // A refused seek must not change the kept position, or later reads would be checked against
    // the wrong part of the file.
    if (!host_.seek(file, position)) return false;
    positions_[file] = position;
    return true;
  }
  int32_t fileSize(Handle file) override { return host_.fileSize(file); }
  bool close(Handle file) override { return host_.close(file); }
  Opened openDirectory(std::string_view path) override { return host_.openDirectory(path); }
  Opened enterDirectory(Handle parent, std::string_view name) override {
    return host_.enterDirectory(parent, name);
  }
  Opened makeDirectory(Handle parent, std::string_view name) override {
    return host_.makeDirectory(parent, name);
  }
  bool closeDirectory(Handle directory) override { return host_.closeDirectory(directory); }
  bool setDirectoryTime(Handle directory, uint16_t time, uint16_t date) override {
    return host_.setDirectoryTime(directory, time, date);
  }
  bool entryExists(Handle directory, std::string_view name) override {
    return host_.entryExists(directory, name);
  }
  Opened createFile(Handle directory, std::string_view name) override {
    return host_.createFile(directory, name);
  }
  Opened openAppend(Handle directory, std::string_view name) override {
    return host_.openAppend(directory, name);
  }
  bool write(Handle file, std::span<const uint8_t> data) override {
    return host_.write(file, data);
  }
  bool setFileTime(Handle file, uint16_t time, uint16_t date) override {
    return host_.setFileTime(file, time, date);
  }
  std::optional<FileIdentity> fileIdentity(Handle file) override { return host_.fileIdentity(file); }
  std::optional<FileIdentity> pathIdentity(std::string_view path) override {
    return host_.pathIdentity(path);
  }
  Opened createTemporaryFile(std::string_view path) override { return host_.createTemporaryFile(path); }
  bool commitTemporaryFile(Handle file) override { return host_.commitTemporaryFile(file); }
  void discardTemporaryFile(Handle file) override { host_.discardTemporaryFile(file); }
  bool copyModificationTime(Handle from, Handle to) override {
    return host_.copyModificationTime(from, to);
  }
  bool setFileAttributes(Handle file, uint8_t attributes) override {
    return host_.setFileAttributes(file, attributes);
  }
  void setAttributes(Handle directory, std::string_view name, uint8_t attributes) override {
    host_.setAttributes(directory, name, attributes);
  }
  int32_t freeSpace(Handle directory) override { return host_.freeSpace(directory); }
  bool writeDriveLabel(Handle directory, std::string_view label) override {
    return host_.writeDriveLabel(directory, label);
  }
  std::optional<std::string> fullPath(std::string_view path) override {
    return host_.fullPath(path);
  }
  std::string currentDirectory() override { return host_.currentDirectory(); }
  bool directoryExists(std::string_view path) override { return host_.directoryExists(path); }
  bool makeDirectoryPath(std::string_view path) override { return host_.makeDirectoryPath(path); }
  std::vector<std::string> findFiles(std::string_view pattern) override {
    return host_.findFiles(pattern);
  }
  bool hostPathExists(std::string_view hostText) override { return host_.hostPathExists(hostText); }
  void writeOutput(std::string_view bytes) override { host_.writeOutput(bytes); }
  bool flushOutput() override { return host_.flushOutput(); }
  uint16_t outputDeviceInfo() override { return host_.outputDeviceInfo(); }
  int readKey() override { return host_.readKey(); }
  void clearLine() override { host_.clearLine(); }
  bool localePrefersChinese() override { return host_.localePrefersChinese(); }
  HostCharset hostCharset() override { return host_.hostCharset(); }
  void setDiskNameCodePage(CodePage page) override { host_.setDiskNameCodePage(page); }

 private:
  // Held by reference and not owned, so the host must outlive this object.
  DosServices& host_;
  std::map<Handle, int64_t> positions_;
};

// Common ground of the reader tests: images are real files in a scratch directory, read by the
// POSIX services through the counting wrapper. readGeometry leaves the geometry and boot sector in
// image_, reached by way of context_, and later calls work from them. One test body shares that
// state across its images, which the tests of successive images depend on.
class CompressedReaderFixture : public ::testing::Test {
 protected:
  // Writes the bytes as a file of the scratch directory; its absolute host
  // path is a DOS path for the POSIX services.
  std::string writeImage(const Bytes& bytes, const std::string& name = "DISK.IMG") {
    const auto path = dir_.path() / name;
    // trunc matters when a test writes several images under one name: a shorter image must not
    // keep the tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing before the check brings out a failure to flush the last bytes. The check is an
    // EXPECT because a fatal assertion cannot stand in a function that returns a value.
    out.close();
    EXPECT_TRUE(out) << path;
    return path.string();
  }

  // readSectors is reached through SectorMappedReader, while the factories return a FormatHandler.
  // The cast to a reference throws std::bad_cast for a reader of another kind, which fails the
  // test rather than calling through a null pointer.
  static SectorMappedReader& mapped(FormatHandler& reader) {
    return dynamic_cast<SectorMappedReader&>(reader);
  }

  // Sectors first to first + count - 1 as the reader delivers them, or
  // nothing when it fails.
  std::optional<Bytes> sectors(FormatHandler& reader, const std::string& name, uint16_t first,
                               uint16_t count = 1) {
    // The file is opened anew for each call, so what carries over from one call to the next is the
    // reader's own state, such as the side it holds, and not an open handle.
    ImageFile file(dos_, name);
    if (!file.ok()) return std::nullopt;
    // The buffer starts as zeros, which differ from the filler, so filler that a test expects must
    // have been written by the reader.
    Bytes dest(count * kSector, 0);
    if (!mapped(reader).readSectors(context_, file.handle(), first, count, dest)) {
      return std::nullopt;
    }
    return dest;
  }

  // Every sector of the raw image, read one at a time, is the raw sector.
  void expectEverySector(FormatHandler& reader, const std::string& name, const Bytes& raw) {
    // One open file serves the whole pass, and sectors come in ascending order. The ASSERTs stop
    // at the first wrong sector, so a damaged 1.44M image gives one failure instead of up to 2880.
    // They leave this helper only: the calling test goes on.
    ImageFile file(dos_, name);
    ASSERT_TRUE(file.ok());
    Bytes got(kSector);
    for (size_t sector = 0; sector < raw.size() / kSector; ++sector) {
      ASSERT_TRUE(mapped(reader).readSectors(context_, file.handle(), static_cast<uint16_t>(sector),
                                             1, got))
          << "sector " << sector;
      ASSERT_EQ(got, sectorOf(raw, sector)) << "sector " << sector;
    }
  }

  // The FAT, the root directory and the first cluster come out of the
  // tables as they lie in the raw image.
  void expectTables(FormatHandler& reader, const std::string& name, const Bytes& raw) {
    // Call it after a successful readGeometry: the places of the FAT, the root and the data area
    // are taken from the geometry in context_, and loadTables is expected to succeed.
    ImageTables tables;
    ASSERT_TRUE(reader.loadTables(context_, name, tables));
    const DiskGeometry& g = context_.geometry();
    const size_t fatAt = g.reservedSectors * kSector;
    // The buffer may be larger than the table in it, so just fatBytes are compared. The size is
    // asserted first, because std::equal would otherwise run past the buffer's end.
    ASSERT_GE(tables.fatCopy.size(), tables.fatBytes);
    EXPECT_TRUE(std::equal(tables.fatCopy.begin(), tables.fatCopy.begin() + tables.fatBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(fatAt)));
    // The root directory follows the reserved sectors and the FAT copies. With 1 reserved sector
    // and 2 FATs of 3 sectors it starts at sector 7, byte 3584.
    const size_t rootAt = (g.fatCount * g.sectorsPerFat + g.reservedSectors) * kSector;
    ASSERT_GE(tables.rootCopy.size(), tables.rootBytes);
    EXPECT_TRUE(std::equal(tables.rootCopy.begin(), tables.rootCopy.begin() + tables.rootBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(rootAt)));
    ImageFile file(dos_, name);
    ASSERT_TRUE(file.ok());
    // The cluster read is the one at the start of the data area, so its expected bytes lie at
    // firstDataSector in the raw image whatever the cluster size.
    ASSERT_TRUE(reader.readCluster(context_, file.handle(), 0, g.firstDataSector, tables));
    EXPECT_TRUE(std::equal(tables.clusterBuffer.begin(),
                           tables.clusterBuffer.begin() + g.clusterBytes,
                           raw.begin() + static_cast<std::ptrdiff_t>(g.firstDataSector * kSector)));
  }

  testing::TempDir dir_;
  // Members are built in the order they stand here: dos_ takes a reference to host_, and context_
  // is made from dos_ and image_. Moving one above what it refers to would hand out a reference to
  // an object not yet built.
  PosixDosServices host_;
  CountingDos dos_{host_};
  ImageState image_;
  ReaderContext context_{dos_, image_};
};

// ---------------------------------------------------------------------------
// The HD-COPY record decoder

struct RecordCase {
  const char* what;
  Bytes record;  // marker first, as behind the length field
  size_t sideBytes;
  std::optional<Bytes> expanded;  // nothing: the record is refused
};

class HdCopyRecordTest : public ::testing::TestWithParam<RecordCase> {};

// Expands one record of the table below into a side of the given size and compares both the count
// answered and the bytes written, or expects a refusal where the case names no result.
TEST_P(HdCopyRecordTest, Expands) {
  const RecordCase& c = GetParam();
  // Guard bytes around the side show any write outside it.
  Bytes buffer(c.sideBytes + 2, 0xA5);
  const auto side = std::span(buffer).subspan(1, c.sideBytes);
  const auto written = expandHdCopyRecord(ByteView(c.record), side);
  // The guards are checked before the branch on the outcome, so a refused record must stay inside
  // the side as well.
  EXPECT_EQ(buffer.front(), 0xA5);
  EXPECT_EQ(buffer.back(), 0xA5);
  if (!c.expanded) {
    EXPECT_FALSE(written);
    return;
  }
  ASSERT_TRUE(written);
  // The count may be smaller than the side: a record that ends early is accepted, as in the first
  // case, which gives 6 bytes for a side of 16.
  ASSERT_EQ(*written, c.expanded->size());
  EXPECT_TRUE(std::equal(c.expanded->begin(), c.expanded->end(), side.begin()));
}

// A record is its marker byte and then tokens: the marker followed by a value and a count is a
// run, other bytes stand for themselves. E5 01 E5 00 04 02 gives 01, four zeros and 02. The marker
// itself has to be written as a run of 1. Cases come in pairs around the limits: ending at the
// side's last byte is accepted, one byte more is refused, and so is a marker without both its
// value and count.
INSTANTIATE_TEST_SUITE_P(
    HdCopyRecords, HdCopyRecordTest,
    ::testing::Values(
        RecordCase{"a run of zeros between literals",
                   {0xE5, 0x01, 0xE5, 0x00, 0x04, 0x02},
                   16,
                   Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x02}},
        RecordCase{
            "no marker in the tokens", {0x7E, 'A', 'B', 'C', 0x00}, 8, Bytes{'A', 'B', 'C', 0x00}},
        RecordCase{"a run of 255", {0xE5, 0xE5, 0x41, 0xFF}, 300, filled(255, 0x41)},
        RecordCase{"the marker as a literal, a run of 1",
                   {0xE5, 0xE5, 0xE5, 0x01, 0x07},
                   4,
                   Bytes{0xE5, 0x07}},
        RecordCase{
            "a run of 0 adds nothing", {0xE5, 0x09, 0xE5, 0x33, 0x00, 0x0A}, 4, Bytes{0x09, 0x0A}},
        RecordCase{"a run that ends exactly at the side's end",
                   {0xE5, 0x01, 0xE5, 0x00, 0x07},
                   8,
                   concat({Bytes{0x01}, filled(7, 0)})},
        RecordCase{"a run that ends one byte past the side",
                   {0xE5, 0x01, 0xE5, 0x00, 0x08},
                   8,
                   std::nullopt},
        RecordCase{"a literal one byte past the side", {0xE5, 1, 2, 3}, 2, std::nullopt},
        RecordCase{"literals that end exactly at the side's end", {0xE5, 1, 2, 3}, 3, Bytes{1, 2, 3}},
        RecordCase{"literals after a run up to the side's end",
                   {0xE5, 0xE5, 0x00, 0x02, 7, 8},
                   4,
                   Bytes{0x00, 0x00, 7, 8}},
        RecordCase{"literals after a run one byte past the side",
                   {0xE5, 0xE5, 0x00, 0x02, 7, 8, 9},
                   4,
                   std::nullopt},
        RecordCase{"literals between runs",
                   {0x00, 1, 2, 0x00, 9, 3, 3, 4, 5, 0x00, 8, 1, 6},
                   16,
                   Bytes{1, 2, 9, 9, 9, 3, 4, 5, 8, 6}},
        RecordCase{"the marker as the last byte", {0xE5, 0x01, 0xE5}, 8, std::nullopt},
        RecordCase{
            "the marker as the last but one byte", {0xE5, 0x01, 0xE5, 0x00}, 8, std::nullopt},
        RecordCase{"a length of 1: the marker alone", {0xE5}, 8, std::nullopt},
        RecordCase{"a length of 0", {}, 8, std::nullopt}),
    [](const auto& info) {
      // GoogleTest takes letters, digits and underscores in a parameter's name, so the rest is
      // dropped: "a run of 255" becomes arunof255. Names must also be unique, so two cases may not
      // differ in spaces or punctuation alone.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        // The cast keeps a char with its top bit set from reaching isalnum as a negative value,
        // for which its behaviour is undefined.
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

// A record refused for literals beyond the side has written those that fit,
// up to the side's end, and nothing beyond it; the reader leaves them in its
// track buffer for a later, shorter record.
TEST(HdCopyRecordLiteralsTest, LiteralsPastTheSideFillItBeforeTheRecordIsRefused) {
  struct Case {
    const char* what;
    Bytes record;
    Bytes side;  // the side after the refused expansion
  };
  // Literals are written as far as they fit, but a run that does not fit writes none of its bytes.
  // In the last case the 1 goes in, then a run of 3 meets room for 2, and both of those bytes keep
  // A5h.
  for (const Case& c :
       {Case{"literals only", {0xE5, 1, 2, 3, 4, 5}, {1, 2, 3}},
        Case{"a run, then literals", {0xE5, 0xE5, 0x07, 0x02, 1, 2}, {7, 7, 1}},
        Case{"literals, then a run too long", {0xE5, 1, 0xE5, 0x07, 0x03}, {1, 0xA5, 0xA5}}}) {
    SCOPED_TRACE(c.what);
    // A side of 3 bytes with one guard byte at either end.
    Bytes buffer(5, 0xA5);
    const auto side = std::span(buffer).subspan(1, 3);
    EXPECT_FALSE(expandHdCopyRecord(ByteView(c.record), side));
    EXPECT_EQ(Bytes(side.begin(), side.end()), c.side);
    EXPECT_EQ(buffer.front(), 0xA5);
    EXPECT_EQ(buffer.back(), 0xA5);
  }
}

TEST(HdCopyRecordLiteralsTest, ASideOfLiteralsWithMarkersAnywhere) {
  // Every byte value, the marker among them as runs of one, in every
  // position from the first to the last.
  Bytes side(4608);
  // 31 is odd, so each stretch of 256 bytes holds every value once, and i / 256 shifts the pattern
  // from one stretch to the next. The marker therefore turns up 18 times in the 4608 bytes, at
  // changing distances.
  for (size_t i = 0; i < side.size(); ++i) side[i] = static_cast<uint8_t>(i * 31 + i / 256);
  for (const uint8_t marker : {0x00, 0x1F, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(marker));
    Bytes record{marker};
    for (const uint8_t b : side) {
      if (b == marker) {
        // A data byte equal to the marker cannot stand as a literal, since it would open a run. It
        // is written as marker, value (the marker again) and a count of 1.
        record.insert(record.end(), {marker, marker, 1});
      } else {
        record.push_back(b);
      }
    }
    Bytes out(side.size(), 0);
    const auto written = expandHdCopyRecord(ByteView(record), out);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, side.size());
    EXPECT_EQ(out, side);
  }
}

// ---------------------------------------------------------------------------
// The COPYQM block decoder

Bytes blocksOf(std::initializer_list<int> values) {
  // Each count is written as a 16-bit value and followed by as many of the
  // next entries, one byte each, as its block holds.
  Bytes out;
  // A positive count is followed by that many literals, a negative one by the single byte it
  // repeats, and 0 by nothing. So 3, 41h, 42h, 43h, -4, 58h comes out as 03 00 41 42 43 FC FF 58,
  // the counts in two's complement with the low byte first.
  for (auto it = values.begin(); it != values.end();) {
    const int count = *it++;
    out.push_back(static_cast<uint8_t>(count & 0xFF));
    out.push_back(static_cast<uint8_t>((count >> 8) & 0xFF));
    const int data = count > 0 ? count : (count < 0 ? 1 : 0);
    // The second condition stops at the end of the list when it holds fewer data bytes than the
    // count promises.
    for (int i = 0; i < data && it != values.end(); ++i) out.push_back(static_cast<uint8_t>(*it++));
  }
  return out;
}

TEST(CopyqmBlocksTest, LiteralsRunsAndAZeroCount) {
  const Bytes blocks = blocksOf({3, 0x41, 0x42, 0x43, -4, 0x58, 0, 2, 0x78, 0x79});
  // The literal of 3 and the run of 4 fill these 7 bytes exactly, so decoding must stop there
  // although two more blocks follow.
  Bytes side(7, 0xA5);
  auto written = decodeCopyqmBlocks(ByteView(blocks), 0, side);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 7u);
  EXPECT_EQ(side, (Bytes{0x41, 0x42, 0x43, 0x58, 0x58, 0x58, 0x58}));
  // The 0 count adds nothing: the next block follows at once in the stream.
  Bytes more(9, 0xA5);
  written = decodeCopyqmBlocks(ByteView(blocks), 0, more);
  ASSERT_TRUE(written);
  EXPECT_EQ(more, (Bytes{0x41, 0x42, 0x43, 0x58, 0x58, 0x58, 0x58, 0x78, 0x79}));
}

TEST(CopyqmBlocksTest, StartsInsideABlockAndStopsAtTheSideEnd) {
  // Skipping 3 bytes leaves 4 and 5 of the literal. The side of 4 then has room for 2 of the run's
  // 6 copies, so the call both starts and ends in the middle of a block.
  const Bytes blocks = blocksOf({5, 1, 2, 3, 4, 5, -6, 9, 2, 7, 8});
  Bytes buffer(6, 0xA5);
  const auto side = std::span(buffer).subspan(1, 4);
  // Three decoded bytes of the first block belong to the side before.
  const auto written = decodeCopyqmBlocks(ByteView(blocks), 3, side);
  ASSERT_TRUE(written);
  EXPECT_EQ(buffer, (Bytes{0xA5, 4, 5, 9, 9, 0xA5}));
}

// A stream that ends between two blocks is no error: the answer says how much was decoded, here 3
// of 8 bytes, and the caller can tell that the side was not filled. A stream that ends inside a
// block is refused, as the next test shows.
TEST(CopyqmBlocksTest, ReportsWhereTheStreamEnds) {
  Bytes side(8, 0xA5);
  const auto written = decodeCopyqmBlocks(ByteView(blocksOf({-3, 7})), 0, side);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 3u);
}

TEST(CopyqmBlocksTest, RunsOf32768AndRefusedCutOffBlocks) {
  Bytes side(40000, 0);
  // -32768 is negated in 32 bits: 32768 copies, not a refused count.
  const auto run = decodeCopyqmBlocks(ByteView(Bytes{0x00, 0x80, 0x5A, 0x02, 0x00, 1, 2}), 0, side);
  ASSERT_TRUE(run);
  // 32768 copies and the literal of 2 behind them; the side of 40000 bytes is not filled.
  EXPECT_EQ(*run, 32770u);
  EXPECT_EQ(std::count(side.begin(), side.begin() + 32768, 0x5A), 32768);
  EXPECT_EQ(side[32767], 0x5A);
  EXPECT_EQ(side[32768], 1);
  EXPECT_EQ(side[32769], 2);
  EXPECT_FALSE(decodeCopyqmBlocks(ByteView(Bytes{0x05, 0x00, 1, 2}), 0, side));  // 2 of 5 bytes
  // The literal of 3 is complete, but one byte is left where a 16-bit count should stand. That
  // counts as damage and not as the stream's end.
  EXPECT_FALSE(decodeCopyqmBlocks(ByteView(Bytes{0x03, 0x00, 1, 2, 3, 0x01}), 0, side));
  EXPECT_FALSE(decodeCopyqmBlocks(ByteView(Bytes{0xFF, 0xFF}), 0, side));  // run without its byte
}

// Serves the block scanner from a vector in place of a file. The vector is held by reference, so
// it must outlive the source, and a temporary must not be passed in.
class MemorySource final : public CopyqmBlockSource {
 public:
  explicit MemorySource(const Bytes& bytes) : bytes_(bytes) {}
  bool readAt(uint64_t position, std::span<uint8_t> out) override {
    // The position is checked first, so that the subtraction cannot wrap round below zero. A read
    // that does not fit whole fails and copies nothing.
    if (position > bytes_.size() || out.size() > bytes_.size() - position) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position), out.size(), out.begin());
    return true;
  }

 private:
  const Bytes& bytes_;
};

TEST(CopyqmBlocksTest, LocatesSidesInsideBlocksThatCrossThem) {
  // Sides of 4 bytes: a literal of 6 ends inside side 1, a run of 9 covers
  // the rest of side 1, all of side 2 and the start of side 3.
  const Bytes stream = blocksOf({6, 1, 2, 3, 4, 5, 6, 0, -9, 7, 1, 8});
  MemorySource source(stream);
  // One slot more than the stream has sides, so that the scan has to report how many it reached.
  // Running out of stream at a block boundary must not fail it.
  std::array<CopyqmSideStart, 5> starts{};
  const auto scan = locateCopyqmSides(source, 0, static_cast<uint32_t>(stream.size()), 4, starts);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->sidesReached, 4u);  // 16 bytes decoded: side 4 is not in the stream
  EXPECT_EQ(scan->end, stream.size());
  EXPECT_EQ(starts[0].blockPosition, 0u);
  EXPECT_EQ(starts[0].leadBytes, 0u);
  EXPECT_EQ(starts[1].blockPosition, 0u);
  EXPECT_EQ(starts[1].leadBytes, 4u);
  EXPECT_EQ(starts[2].blockPosition, 10u);  // the run, after the 0 count at 8
  EXPECT_EQ(starts[2].leadBytes, 2u);
  EXPECT_EQ(starts[3].blockPosition, 10u);
  // leadBytes counts decoded bytes to skip from the start of the block, not bytes of the file.
  // Side 3 starts at decoded byte 12 and the run at decoded byte 6, so 6 of its copies belong to
  // the sides before.
  EXPECT_EQ(starts[3].leadBytes, 6u);

  std::array<uint8_t, 4> side{};
  // Sides 1 to 3 are each decoded from their own start, without the side before. Side 3 takes the
  // last 3 copies of the run and then the literal 8, crossing from one block into the next.
  for (const auto& [index, expected] : {std::pair<size_t, std::array<uint8_t, 4>>{1, {5, 6, 7, 7}},
                                        {2, {7, 7, 7, 7}},
                                        {3, {7, 7, 7, 8}}}) {
    // Filled anew so that bytes left by the side before cannot pass for this one's.
    side.fill(0xA5);
    const auto written = decodeCopyqmSide(source, starts[index], scan->end, side);
    ASSERT_TRUE(written) << index;
    EXPECT_EQ(side, expected) << index;
  }
}

TEST(CopyqmBlocksTest, ScanStopsAtTheStoredDataAndFailsOnDamage) {
  // Only two sides of 4 are wanted; the blocks behind them are not consulted.
  const Bytes stream = concat({blocksOf({-8, 1}), Bytes{0xFF, 0xFF}});
  MemorySource source(stream);
  std::array<CopyqmSideStart, 2> starts{};
  auto scan = locateCopyqmSides(source, 0, static_cast<uint32_t>(stream.size()), 4, starts);
  ASSERT_TRUE(scan);
  // The run of 8 takes 3 bytes of the stream and covers both sides wanted, so the scan ends at 3
  // and does not look at the FFh FFh behind it.
  EXPECT_EQ(scan->end, 3u);
  std::array<CopyqmSideStart, 3> more{};
  // A third side needs the block at 3, a run whose data byte is missing, so the same stream now
  // fails.
  EXPECT_FALSE(locateCopyqmSides(source, 0, static_cast<uint32_t>(stream.size()), 4, more));
  // A literal block cut off by the end of the file, and a lone count byte.
  const Bytes cut = blocksOf({4, 1, 2, 3, 4});
  MemorySource cutSource(cut);
  // The block takes 6 bytes, 2 of count and 4 of data, and the end given is 5. The limit passed in
  // decides, even though the source holds the sixth byte.
  EXPECT_FALSE(locateCopyqmSides(cutSource, 0, 5, 4, more));
  const Bytes stray = concat({blocksOf({4, 1, 2, 3, 4}), Bytes{0x01}});
  MemorySource straySource(stray);
  // The first block completes side 0, but more sides are wanted, and the lone 01h cannot be a
  // count.
  EXPECT_FALSE(locateCopyqmSides(straySource, 0, static_cast<uint32_t>(stray.size()), 4, more));
}

// ---------------------------------------------------------------------------
// HD-COPY readers

struct Version {
  HdCopyVersion version;
  // A factory rather than a reader, so that a test can start each image or each version with a
  // reader that holds nothing from before.
  std::unique_ptr<FormatHandler> (*make)();
  const char* name;
};
constexpr std::array<Version, 2> kVersions{
    Version{HdCopyVersion::V17x, makeHdCopyReader, "1.7x"},
    Version{HdCopyVersion::V17Alpha, makeHdCopyAlphaReader, "1.7alpha"}};

class HdCopyReaderTest : public CompressedReaderFixture {};

TEST_F(HdCopyReaderTest, ProbesLengthAndSignature) {
  const auto reader = makeHdCopyReader();
  // The 1.7x header takes 184 bytes, and the probe wants at least one byte more behind the
  // signature FFh 18h.
  Bytes file(184, 0);
  file[0] = 0xFF;
  file[1] = 0x18;
  EXPECT_FALSE(reader->probe(context_, writeImage(file, "A.IMG")));  // not longer than the header
  file.push_back(0);
  EXPECT_TRUE(reader->probe(context_, writeImage(file, "B.IMG")));
  file[1] = 0x19;
  EXPECT_FALSE(reader->probe(context_, writeImage(file, "C.IMG")));
  // A file that cannot be opened is simply not of this format: the probe answers false.
  EXPECT_FALSE(reader->probe(context_, dir_.path().string() + "/MISSING.IMG"));
}

TEST_F(HdCopyReaderTest, ProbesTheAlphaHeader) {
  const auto reader = makeHdCopyAlphaReader();
  // Byte 0 is the last cylinder, byte 1 the sectors per track, and the map follows from byte 2.
  // The entries 1 and 2 placed there are both valid. One byte behind the header makes the shortest
  // file accepted, 167 bytes.
  Bytes good(167, 0);
  good[0] = 79;
  good[1] = 18;
  good[2] = 1;
  good[3] = 2;
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t length;
    bool accepted;
  };
  // Each case changes one byte or the length of the good file. The map is bytes 2 to 165, 164
  // entries for two sides of 82 cylinders, so a 3 at 165 is refused, while at 166 it belongs to
  // the first record and is not looked at.
  for (const Case& c :
       {Case{"a 167-byte file", 0, 79, 167, true}, Case{"a 166-byte file", 0, 79, 166, false},
        Case{"last cylinder 8", 0, 8, 167, false}, Case{"last cylinder 9", 0, 9, 167, true},
        Case{"8 sectors per track", 1, 8, 167, false}, Case{"map byte 3 first", 2, 3, 167, false},
        Case{"map byte 3 last", 165, 3, 167, false},
        Case{"map byte 3 in the first record", 166, 3, 167, true}}) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    file[c.at] = c.value;
    file.resize(c.length);
    EXPECT_EQ(reader->probe(context_, writeImage(file)), c.accepted);
  }
  // A 1.7x file fails the test: its bytes 14 and 15 are a real geometry.
  const Bytes x =
      testing::writeHdCopy(testing::syntheticDisk(testing::kShape720K), HdCopyVersion::V17x, 9);
  EXPECT_FALSE(reader->probe(context_, writeImage(x)));
}

TEST_F(HdCopyReaderTest, ReadsEveryCapacityInBothVersions) {
  for (const Version& v : kVersions) {
    for (const DiskShape& shape : kAllShapes) {
      SCOPED_TRACE(std::string(v.name) + ", " + shapeName(shape));
      const Bytes raw = testing::syntheticDisk(shape, shape.sectorsPerTrack);
      const Bytes file = testing::writeHdCopy(raw, v.version, shape.sectorsPerTrack);
      // Guards the test itself: a file no smaller than the disk would mean that no side was left
      // out, and the reading of unstored sides would go unchecked.
      ASSERT_LT(file.size(), raw.size());  // some sides are left out
      const std::string name = writeImage(file);
      const auto reader = v.make();
      ASSERT_TRUE(reader->probe(context_, name));
      ASSERT_TRUE(reader->readGeometry(context_, name));
      EXPECT_EQ(context_.geometry().sectorsPerTrack, shape.sectorsPerTrack);
      EXPECT_EQ(context_.geometry().mediaDescriptor, shape.mediaDescriptor);
      EXPECT_EQ(context_.geometry().totalSectors, raw.size() / kSector);
      // readGeometry also leaves the expanded boot sector in the image state, and it must be the
      // disk's sector 0 byte for byte.
      EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + kSector, image_.bootSectorBuffer.begin()));
      expectEverySector(*reader, name, raw);
      expectTables(*reader, name, raw);
      EXPECT_TRUE(reader->release(context_));
    }
  }
}

TEST_F(HdCopyReaderTest, MapEntryTwoIsStoredLikeOne) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K, 7);
  const std::string name = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 9, 2));
  const auto reader = makeHdCopyReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  expectEverySector(*reader, name, raw);
}

TEST_F(HdCopyReaderTest, SidesNotInTheMapReadAsFiller) {
  // Only side 0 is stored; side 1 and the sides of cylinder 1 are not.
  const Bytes raw = testing::syntheticDisk(testing::kShape360K);
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  const std::vector<Bytes> records{testing::hdCopyRecord(side0)};
  // One entry for each side: cylinder 0 has side 0 stored and side 1 not, cylinder 1 has neither.
  // The number of records must match the entries that are set, here one.
  const std::array<uint8_t, 4> map{1, 0, 0, 0};
  const std::string name = writeImage(testing::hdCopyFile(HdCopyVersion::V17x, 1, 9, map, records));
  const auto reader = makeHdCopyReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  // Sectors 9 to 35 are sides 1 to 3 whole, asked in a single call, so the reader has to go from
  // one unstored side to the next within it.
  const auto notStored = sectors(*reader, name, 9, 27);
  ASSERT_TRUE(notStored);
  EXPECT_EQ(*notStored, filled(27 * kSector, kFiller));
  // The last sector of the stored side, right before the filler begins.
  EXPECT_EQ(sectors(*reader, name, 8), sectorOf(raw, 8));
}

// Side 0 holds the boot sector; side 1 ends in a run of zeros whose count
// is given, against sides of 9 × 512 bytes.
Bytes fileEndingInRun(HdCopyVersion version, const Bytes& raw, uint8_t runCount) {
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  // 4608 - 100 = 4508 bytes come from the raw side. A run of 100 then ends exactly at the side's
  // end, and one of 101 runs one byte past it.
  const size_t prefix = 9 * kSector - 100;
  const Bytes start(raw.begin() + 9 * kSector, raw.begin() + 9 * kSector + prefix);
  Bytes record1 = testing::hdCopyRecord(start);
  // The run has to carry the marker that the record was written with, so that is read back from
  // the record.
  record1 = withTokens(record1, {markerOf(record1), 0x00, runCount});
  const std::vector<Bytes> records{testing::hdCopyRecord(side0), record1};
  const std::array<uint8_t, 2> map{1, 1};
  return testing::hdCopyFile(version, 0, 9, map, records);
}

TEST_F(HdCopyReaderTest, ARunMayEndAtTheSideEndButNotBeyond) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K, 11);
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    const auto reader = v.make();
    const std::string exact = writeImage(fileEndingInRun(v.version, raw, 100), "EXACT.IMG");
    ASSERT_TRUE(reader->readGeometry(context_, exact));
    // Sector 17 is the last of side 1: 412 bytes of the raw side and the 100 zeros of the run.
    const auto last = sectors(*reader, exact, 17);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, concat({Bytes(raw.begin() + 17 * kSector, raw.begin() + 18 * kSector - 100),
                             filled(100, 0)}));

    const std::string past = writeImage(fileEndingInRun(v.version, raw, 101), "PAST.IMG");
    // The geometry still succeeds, since it expands side 0 for the boot sector and the damage lies
    // in side 1.
    ASSERT_TRUE(reader->readGeometry(context_, past));
    // Sector 9 lies well before the run that is too long, but the record is refused as a whole, so
    // no sector of the side is delivered.
    EXPECT_FALSE(sectors(*reader, past, 9));
    // The failed side is not left cached: side 0 reads, side 1 fails again.
    EXPECT_EQ(sectors(*reader, past, 0), sectorOf(raw, 0));
    EXPECT_FALSE(sectors(*reader, past, 10));
    EXPECT_FALSE(sectors(*reader, past, 9));
  }
}

TEST_F(HdCopyReaderTest, ARecordOfTheE5Kind) {
  // Side 1's record: L = 6, marker E5h.
  const Bytes raw = testing::syntheticDisk(testing::kShape360K);
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  const std::vector<Bytes> records{testing::hdCopyRecord(side0),
                                   Bytes{0x06, 0x00, 0xE5, 0x01, 0xE5, 0x00, 0x04, 0x02}};
  const std::array<uint8_t, 2> map{1, 1};
  const std::string name = writeImage(testing::hdCopyFile(HdCopyVersion::V17x, 0, 9, map, records));
  const auto reader = makeHdCopyReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  const auto got = sectors(*reader, name, 9);
  ASSERT_TRUE(got);
  // The record gives 6 bytes, so just these are compared; what stands behind them in the sector
  // does not come from this record.
  EXPECT_EQ(Bytes(got->begin(), got->begin() + 6), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x02}));
}

TEST_F(HdCopyReaderTest, AShorterRecordLeavesWhatTheTrackBufferHeld) {
  // Side 3's record (L = 6) follows longer ones; side 2's record holds
  // the whole side and then two literals more, which makes it fail.
  const Bytes raw = testing::syntheticDisk(testing::kShape360K, 13);
  const auto rawSide = [&](size_t side) { return testing::sideOf(raw, 9, side); };
  Bytes record2 = testing::hdCopyRecord(rawSide(2));
  // Flipping the lowest bit gives a value that cannot equal the marker, so the two appended bytes
  // are read as literals and not as the start of a run.
  const auto extra = static_cast<uint8_t>(markerOf(record2) ^ 1);
  record2 = withTokens(record2, {extra, extra});
  const std::vector<Bytes> records{testing::hdCopyRecord(rawSide(0)), testing::hdCopyRecord(rawSide(1)),
                                   record2, Bytes{0x06, 0x00, 0xE5, 0x01, 0xE5, 0x00, 0x04, 0x02}};
  const std::array<uint8_t, 4> map{1, 1, 1, 1};
  const std::string name = writeImage(testing::hdCopyFile(HdCopyVersion::V17x, 1, 9, map, records));
  const auto reader = makeHdCopyReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  // What side 3's record expands to: 01, a run of four zeros, 02.
  const Bytes own{0x01, 0x00, 0x00, 0x00, 0x00, 0x02};
  // The expected side 3: its own 6 bytes, then bytes 6 to the end of whatever side went through
  // the track buffer before it.
  const auto side3After = [&](std::span<const uint8_t> before) {
    return concat({own, Bytes(before.begin() + 6, before.end())});
  };

  // The order of these reads is the test. Sectors 9, 18 and 27 begin sides 1, 2 and 3. Another
  // side is expanded before each read of side 3, since a side still held would be served without
  // expanding it again.
  ASSERT_EQ(sectors(*reader, name, 9, 9), Bytes(rawSide(1).begin(), rawSide(1).end()));
  EXPECT_EQ(sectors(*reader, name, 27, 9), side3After(rawSide(1)));
  // The failed side 2 filled the buffer before its extra literals.
  EXPECT_FALSE(sectors(*reader, name, 18));
  EXPECT_EQ(sectors(*reader, name, 27, 9), side3After(rawSide(2)));
  EXPECT_EQ(sectors(*reader, name, 0, 9), Bytes(rawSide(0).begin(), rawSide(0).end()));
  EXPECT_EQ(sectors(*reader, name, 27, 9), side3After(rawSide(0)));
}

TEST_F(HdCopyReaderTest, RefusesDamagedRecords) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K);
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  const std::array<uint8_t, 2> map{1, 1};
  // In turn: no bytes at all, a marker alone, a marker opening a run with neither value nor count,
  // and a run without its count.
  for (const Bytes& record :
       {Bytes{0x00, 0x00}, Bytes{0x01, 0x00, 0xE5}, Bytes{0x03, 0x00, 0xE5, 0x01, 0xE5},
        Bytes{0x04, 0x00, 0xE5, 0x01, 0xE5, 0x00}}) {
    SCOPED_TRACE(record.size());
    const std::vector<Bytes> records{testing::hdCopyRecord(side0), record};
    const std::string name =
        writeImage(testing::hdCopyFile(HdCopyVersion::V17x, 0, 9, map, records));
    const auto reader = makeHdCopyReader();
    // The lengths agree with the file, so the geometry is accepted; the record is found bad when
    // its side is expanded.
    ASSERT_TRUE(reader->readGeometry(context_, name));
    EXPECT_FALSE(sectors(*reader, name, 9));
  }
}

TEST_F(HdCopyReaderTest, ExpandsEachSideOnce) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 3);
  const std::string name = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 18));
  const auto reader = makeHdCopyReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  ImageFile file(dos_, name);
  ASSERT_TRUE(file.ok());
  Bytes dest(2 * kSector);
  auto& r = mapped(*reader);
  // readGeometry expanded side 0 for the boot sector, and holds it.
  dos_.reads = 0;
  ASSERT_TRUE(r.readSectors(context_, file.handle(), 1, 2, dest));
  EXPECT_EQ(dos_.reads, 0);
  // Sector 18 is the first of side 1. The host reads its expansion takes are the measure for the
  // rest of the test, so their number is not fixed here.
  ASSERT_TRUE(r.readSectors(context_, file.handle(), 18, 1, dest));
  const int sideReads = dos_.reads;
  EXPECT_GT(sideReads, 0);
  // Sectors 35, 19 and 20 lie in side 1 too, so neither call may add a read.
  ASSERT_TRUE(r.readSectors(context_, file.handle(), 35, 1, dest));
  ASSERT_TRUE(r.readSectors(context_, file.handle(), 19, 2, dest));
  EXPECT_EQ(dos_.reads, sideReads);
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + kSector), sectorOf(raw, 19));
  // Only one side is held: side 0 is expanded again.
  ASSERT_TRUE(r.readSectors(context_, file.handle(), 0, 1, dest));
  // The counter still stood at sideReads, and expanding side 0 again adds as many calls. A reader
  // that held two sides would stay at sideReads.
  EXPECT_EQ(dos_.reads, 2 * sideReads);
}

TEST_F(HdCopyReaderTest, ReleaseLeavesTheReaderNotReady) {
  const Bytes rawA = testing::syntheticDisk(testing::kShape720K, 1);
  const Bytes rawB = testing::syntheticDisk(testing::kShape720K, 2);
  const std::string a = writeImage(testing::writeHdCopy(rawA, HdCopyVersion::V17Alpha, 9), "A.IMG");
  const std::string b = writeImage(testing::writeHdCopy(rawB, HdCopyVersion::V17Alpha, 9), "B.IMG");
  const auto reader = makeHdCopyAlphaReader();
  ASSERT_TRUE(reader->readGeometry(context_, a));
  ImageTables tables;
  ASSERT_TRUE(reader->loadTables(context_, a, tables));
  EXPECT_TRUE(reader->release(context_));
  // Release drops what readGeometry set up, so tables, clusters and sectors are refused until the
  // next readGeometry, though the file is still there and valid.
  EXPECT_FALSE(reader->loadTables(context_, a, tables));
  {
    ImageFile file(dos_, a);
    EXPECT_FALSE(reader->readCluster(context_, file.handle(), 0, 20, tables));
  }
  EXPECT_FALSE(sectors(*reader, a, 0));
  // The next image starts afresh: nothing of A's cached side is delivered.
  ASSERT_TRUE(reader->readGeometry(context_, b));
  expectEverySector(*reader, b, rawB);
}

TEST_F(HdCopyReaderTest, AFailedGeometryLeavesNothingOfTheImageBefore) {
  const Bytes raw = testing::syntheticDisk(testing::kShape720K, 1);
  const std::string good = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 9), "A.IMG");
  Bytes cut = testing::writeHdCopy(raw, HdCopyVersion::V17x, 9);
  cut.resize(cut.size() / 2);  // record lengths beyond the end of the file
  const std::string damaged = writeImage(cut, "B.IMG");
  const auto reader = makeHdCopyReader();
  // The good image comes first, so that there is a state the failed call could wrongly leave
  // standing.
  ASSERT_TRUE(reader->readGeometry(context_, good));
  EXPECT_FALSE(reader->readGeometry(context_, damaged));
  ImageTables tables;
  // A failed readGeometry must leave the reader as unready as release does. Otherwise the tables
  // of A would be looked up in B's file.
  EXPECT_FALSE(reader->loadTables(context_, damaged, tables));
  EXPECT_FALSE(sectors(*reader, damaged, 0));
}

TEST_F(HdCopyReaderTest, SidesBeyondTheImageNeverComeFromAnEarlierOne) {
  const Bytes big = testing::syntheticDisk(testing::kShape1440K, 5);
  const auto reader = makeHdCopyReader();
  const std::string a = writeImage(testing::writeHdCopy(big, HdCopyVersion::V17x, 18), "A.IMG");
  ASSERT_TRUE(reader->readGeometry(context_, a));
  // Side 100 of A is expanded and held. It is a side that B does not have, so the same sector
  // asked of B must fail and not be served from here.
  ASSERT_TRUE(sectors(*reader, a, 18 * 100));
  // B has two cylinders (sides 0 to 3); its map says nothing of side 4.
  const Bytes small(big.begin(), big.begin() + 4 * 18 * kSector);
  const std::string b = writeImage(testing::writeHdCopy(small, HdCopyVersion::V17x, 18), "B.IMG");
  ASSERT_TRUE(reader->readGeometry(context_, b));
  EXPECT_EQ(sectors(*reader, b, 18 * 3), sectorOf(big, 18 * 3));
  EXPECT_EQ(sectors(*reader, b, 18 * 4), filled(kSector, kFiller));  // the entry past the last side
  // Sector 90 starts side 5, the first one refused. 0xFFFF would be side 3640, far outside the
  // tables kept for each side, so the bound has to be checked before they are indexed.
  EXPECT_FALSE(sectors(*reader, b, 18 * 5));
  EXPECT_FALSE(sectors(*reader, b, 18 * 100));
  EXPECT_FALSE(sectors(*reader, b, 0xFFFF));
}

TEST_F(HdCopyReaderTest, RefusesHeadersOutsideTheTables) {
  const Bytes raw = testing::syntheticDisk(testing::kShape360K);
  const Bytes side0(raw.begin(), raw.begin() + 9 * kSector);
  const std::vector<Bytes> records{testing::hdCopyRecord(side0)};
  const std::array<uint8_t, 1> map{1};
  struct Case {
    uint8_t lastCylinder;
    uint8_t sectorsPerTrack;
    bool accepted;
  };
  // Last cylinder 81 means 82 cylinders and 164 sides, as many as the map has entries; 82 would
  // need 166. Sectors per track of 0 and of 128 or more are refused as well.
  for (const Case& c : {Case{81, 9, true}, Case{82, 9, false}, Case{255, 9, false},
                        Case{0, 0, false}, Case{0, 128, false}, Case{0, 255, false}}) {
    SCOPED_TRACE(std::to_string(c.lastCylinder) + "/" + std::to_string(c.sectorsPerTrack));
    const std::string name = writeImage(
        testing::hdCopyFile(HdCopyVersion::V17x, c.lastCylinder, c.sectorsPerTrack, map, records));
    const auto reader = makeHdCopyReader();
    EXPECT_EQ(reader->readGeometry(context_, name), c.accepted);
    ImageTables tables;
    // Acceptance carries over: after a refused header the tables must not load either.
    EXPECT_EQ(reader->loadTables(context_, name, tables), c.accepted);
  }
}

TEST_F(HdCopyReaderTest, RefusesABootSectorOfOtherSectorsPerTrack) {
  // The header says 18 sectors, the boot sector 9: the track buffer holds
  // 18, so no sector is addressed by 9 (and none by 0).
  for (const uint16_t bootValue : {uint16_t{9}, uint16_t{0}, uint16_t{36}}) {
    SCOPED_TRACE(bootValue);
    Bytes raw = testing::syntheticDisk(testing::kShape1440K);
    // Offset 24 of the boot sector holds its sectors per track. The change is made before
    // wrapping, so the file itself is sound and just the two statements of the track length
    // disagree.
    put16(raw, 24, bootValue);
    const std::string name = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 18));
    const auto reader = makeHdCopyReader();
    EXPECT_FALSE(reader->readGeometry(context_, name));
    ImageTables tables;
    EXPECT_FALSE(reader->loadTables(context_, name, tables));
    // A sector number means something else under each track length: sector 40 is in side 2 by 18
    // and in side 4 by 9. The reader refuses rather than choose between them.
    EXPECT_FALSE(sectors(*reader, name, 40));
  }
}

TEST_F(HdCopyReaderTest, DeliversSectorsOf512AndRefusesTablesOfOtherSizes) {
  for (const uint16_t bytesPerSector : {uint16_t{256}, uint16_t{1024}, uint16_t{4096}}) {
    SCOPED_TRACE(bytesPerSector);
    Bytes raw = testing::syntheticDisk(testing::kShape720K, 9);
    // Offset 11 holds the bytes per sector. Unlike a wrong track length it does not stop
    // readGeometry, and sectors are still delivered in units of 512.
    put16(raw, 11, bytesPerSector);
    const std::string name = writeImage(testing::writeHdCopy(raw, HdCopyVersion::V17x, 9));
    const auto reader = makeHdCopyReader();
    ASSERT_TRUE(reader->readGeometry(context_, name));
    // The copier stored 512-byte sectors: such a boot sector does not
    // describe the file, and its FAT and root are not read with it.
    ImageTables tables;
    EXPECT_FALSE(reader->loadTables(context_, name, tables));
    EXPECT_EQ(sectors(*reader, name, 30), sectorOf(raw, 30));
  }
}

TEST_F(HdCopyReaderTest, DiskTypeFromTheHeaderOnly) {
  struct Case {
    uint8_t lastCylinder;
    uint8_t sectorsPerTrack;
    DiskType type;
  };
  for (const Version& v : kVersions) {
    const auto reader = v.make();
    // Type is looked up by the pair of last cylinder and sectors per track: 79 and 18 make 1.44M,
    // while 80 and 18, one cylinder more, or 39 and 18 make no known disk.
    for (const Case& c : {Case{39, 9, DiskType::Disk360K}, Case{79, 9, DiskType::Disk720K},
                          Case{79, 15, DiskType::Disk1200K}, Case{79, 18, DiskType::Disk1440K},
                          Case{80, 18, DiskType::Unknown}, Case{79, 36, DiskType::Unknown},
                          Case{39, 18, DiskType::Unknown}}) {
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(c.lastCylinder) + "/" +
                   std::to_string(c.sectorsPerTrack));
      // No side is stored, not even the boot sector, and readGeometry is not called first. The
      // header is all that diskType can go by.
      const std::array<uint8_t, 1> map{0};
      const std::string name =
          writeImage(testing::hdCopyFile(v.version, c.lastCylinder, c.sectorsPerTrack, map, {}));
      EXPECT_EQ(reader->diskType(context_, name), c.type);
    }
    EXPECT_EQ(reader->diskType(context_, dir_.path().string() + "/MISSING.IMG"), DiskType::Unknown);
  }
}

// ---------------------------------------------------------------------------
// COPYQM reader

class CopyqmReaderTest : public CompressedReaderFixture {
 protected:
  // A header with one sector per track (sides of 512 bytes), for blocks
  // written out by hand.
  static Bytes smallHeader(uint8_t storedCylinders, uint8_t cylinders, uint16_t sectorsPerTrack = 1,
                           uint8_t media = 0xF0) {
    // These 17 bytes are the boot sector's parameter block from its offset 11 on: bytes per
    // sector, sectors per cluster, reserved sectors, FAT copies, root entries, total sectors,
    // media, sectors per FAT, sectors per track and heads. An offset here plus 11 is the offset in
    // a boot sector.
    Bytes block(17, 0);
    put16(block, 0, 512);
    block[2] = 1;
    put16(block, 3, 1);
    block[5] = 2;
    put16(block, 6, 16);
    // The total follows from the cylinders of the diskette, not from those stored: 2 cylinders of
    // 2 sides with 1 sector make 4 sectors even when one cylinder is in the file.
    put16(block, 8, static_cast<uint16_t>(cylinders * 2 * sectorsPerTrack));
    block[10] = media;
    put16(block, 11, 1);
    put16(block, 13, sectorsPerTrack);
    put16(block, 15, 2);
    return testing::copyqmHeader(block, storedCylinders, cylinders, 0);
  }
};

TEST_F(CopyqmReaderTest, ProbesLengthAndSignature) {
  const auto reader = makeCopyqmReader();
  Bytes file(133, 0);
  file[0] = 'C';
  file[1] = 'Q';
  // The COPYQM header takes 133 bytes. A file of just that length has no data behind it and is
  // refused; one byte more passes.
  EXPECT_FALSE(reader->probe(context_, writeImage(file, "A.CQM")));
  file.push_back(0);
  EXPECT_TRUE(reader->probe(context_, writeImage(file, "B.CQM")));
  file[1] = 'R';
  EXPECT_FALSE(reader->probe(context_, writeImage(file, "C.CQM")));
}

TEST_F(CopyqmReaderTest, ReadsEveryCapacityInBothLayouts) {
  // PerSide closes each side with a 0 count, and Stream lets the blocks run on as one stream. The
  // reader is not told which it gets, so the same code has to read both.
  for (const CopyqmLayout layout : {CopyqmLayout::PerSide, CopyqmLayout::Stream}) {
    for (const DiskShape& shape : kAllShapes) {
      SCOPED_TRACE(std::string(layout == CopyqmLayout::Stream ? "stream, " : "per side, ") +
                   shapeName(shape));
      const Bytes raw = testing::syntheticDisk(shape, 100 + shape.sectorsPerTrack);
      CopyqmOptions options;
      options.layout = layout;
      const std::string name = writeImage(testing::writeCopyqm(raw, options));
      const auto reader = makeCopyqmReader();
      ASSERT_TRUE(reader->probe(context_, name));
      ASSERT_TRUE(reader->readGeometry(context_, name));
      EXPECT_EQ(context_.geometry().sectorsPerTrack, shape.sectorsPerTrack);
      EXPECT_EQ(context_.geometry().totalSectors, raw.size() / kSector);
      expectEverySector(*reader, name, raw);
      expectTables(*reader, name, raw);
      EXPECT_TRUE(reader->release(context_));
    }
  }
}

TEST_F(CopyqmReaderTest, DataStartsAfterTheComment) {
  const Bytes raw = testing::syntheticDisk(testing::kShape720K, 21);
  // The comment lies between the 133-byte header and the first block, so the blocks start at 133
  // plus its length. A reader that took the comment for blocks would fail or deliver shifted
  // bytes.
  for (const std::string comment : {"x", "A comment the copier stores behind its header"}) {
    SCOPED_TRACE(comment);
    CopyqmOptions options;
    options.comment = comment;
    const std::string name = writeImage(testing::writeCopyqm(raw, options));
    const auto reader = makeCopyqmReader();
    ASSERT_TRUE(reader->readGeometry(context_, name));
    expectEverySector(*reader, name, raw);
  }
}

TEST_F(CopyqmReaderTest, BlocksOfTheLiteralRunAndZeroKind) {
  // Sides of 512 bytes, each closed by a 0 count; side 0 ends in the blocks
  // 3, 41h, 42h, 43h, -4, 58h, 0 and side 1's first block follows the 0.
  const Bytes file = concat({smallHeader(1, 1), blocksOf({-505, 0x00}),
                             blocksOf({3, 0x41, 0x42, 0x43, -4, 0x58, 0}),
                             blocksOf({2, 0x78, 0x79, -510, 0x11, 0})});
  const std::string name = writeImage(file);
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  // 505 zeros, 3 literals and a run of 4 make up the 512 bytes of side 0.
  EXPECT_EQ(sectors(*reader, name, 0),
            concat({filled(505, 0), Bytes{0x41, 0x42, 0x43, 0x58, 0x58, 0x58, 0x58}}));
  // 2 literals and a run of 510 fill side 1, so its data must start right behind the 0 count.
  EXPECT_EQ(sectors(*reader, name, 1), concat({Bytes{0x78, 0x79}, filled(510, 0x11)}));
}

TEST_F(CopyqmReaderTest, AZeroCountInsideASideAddsNothing) {
  // One 0 count stands 7 bytes into side 0, and two more stand between the sides. None of them may
  // end a side or add a byte: 3 + 4 + 505 = 512 still closes side 0.
  const Bytes file = concat({smallHeader(1, 1), blocksOf({3, 0x41, 0x42, 0x43, -4, 0x58, 0}),
                             blocksOf({-505, 0x00, 0, 0, -512, 0x22})});
  const std::string name = writeImage(file);
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  EXPECT_EQ(sectors(*reader, name, 0),
            concat({Bytes{0x41, 0x42, 0x43, 0x58, 0x58, 0x58, 0x58}, filled(505, 0)}));
  EXPECT_EQ(sectors(*reader, name, 1), filled(512, 0x22));
}

TEST_F(CopyqmReaderTest, BlocksRunAcrossSides) {
  // A literal of 700 bytes ends inside side 1; a run of 1500 covers the rest
  // of side 1, all of side 2 and part of side 4; a literal of one byte ends
  // the stream inside side 4.
  Bytes literal(700);
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = static_cast<uint8_t>(i * 7 + 1);
  Bytes blocks;
  testing::appendLiteralBlock(blocks, literal);
  testing::appendRunBlock(blocks, 0x33, 1500);
  testing::appendLiteralBlock(blocks, Bytes{0x44});
  const std::string name = writeImage(concat({smallHeader(3, 3), blocks}));
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  const auto all = sectors(*reader, name, 0, 6);
  ASSERT_TRUE(all);
  // 700 + 1500 + 1 = 2201 bytes are stored. Side 4 starts at 2048, so its first 153 bytes come
  // from the stream.
  const Bytes expected = concat({literal, filled(1500, 0x33), Bytes{0x44}});
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all->begin()));
  // The rest of side 4 and side 5 are not stored.
  EXPECT_TRUE(std::all_of(all->begin() + static_cast<std::ptrdiff_t>(expected.size()), all->end(),
                          [](uint8_t b) { return b == kFiller; }));
  // Each side alone, in an order that never finds the side before cached.
  for (const uint16_t sector : {2, 1, 4, 3, 0, 5}) {
    // The one call over all six sides, checked above, is the reference here. Out of order, a side
    // has to be decoded from its own place in the stream, inside a block where need be.
    EXPECT_EQ(sectors(*reader, name, sector),
              Bytes(all->begin() + sector * kSector, all->begin() + (sector + 1) * kSector))
        << sector;
  }
}

TEST_F(CopyqmReaderTest, ARunThatReachesPastTheStoredData) {
  // One stored cylinder of two: 1024 bytes are stored, the run is 1536 long.
  Bytes blocks;
  testing::appendRunBlock(blocks, 0xAA, 1536);
  testing::appendLiteralBlock(blocks, Bytes{1, 2, 3});
  const std::string name = writeImage(concat({smallHeader(1, 2), blocks}));
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  EXPECT_EQ(sectors(*reader, name, 0, 2), filled(2 * kSector, 0xAA));
  // The run would go on 512 bytes into sector 2, but the header's count of stored cylinders ends
  // the data at 1024. What lies beyond reads as filler, not as AAh.
  EXPECT_EQ(sectors(*reader, name, 2, 2), filled(2 * kSector, kFiller));
  EXPECT_FALSE(sectors(*reader, name, 4));  // beyond the diskette's two cylinders
}

TEST_F(CopyqmReaderTest, ARunOf32768AcrossSidesExpands) {
  // Sides of 36 sectors (18432 bytes): the run begins inside side 0 and
  // ends inside side 1, the literals behind it fill sides 1 to 3.
  Bytes expected(4 * 36 * kSector);
  // A pattern whose phase shifts every 509 bytes, so that data taken from a wrong offset is likely
  // to show. The stretch from 1000 to 33767 is then overwritten with the run's value.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i * 7 + i / 509);
  std::fill_n(expected.begin() + 1000, 32768, 0x5A);
  Bytes blocks;
  testing::appendLiteralBlock(blocks, std::span(expected).first(1000));
  testing::appendRunBlock(blocks, 0x5A, 32768);
  // The literal block takes 2 + 1000 bytes, so the run's count stands at 1002. This checks that
  // the writer made one run of 32768 and did not split it, or the test would miss the extreme
  // count.
  ASSERT_EQ(blocks[1002], 0x00);
  ASSERT_EQ(blocks[1003], 0x80);  // the count -32768
  const auto rest = std::span(expected).subspan(1000 + 32768);
  // 73728 - 33768 = 39960 bytes remain, more than the 32767 that a positive 16-bit count can
  // state, so they go into two blocks.
  testing::appendLiteralBlock(blocks, rest.first(20000));
  testing::appendLiteralBlock(blocks, rest.subspan(20000));
  const std::string name = writeImage(concat({smallHeader(2, 2, 36), blocks}));
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  EXPECT_EQ(sectors(*reader, name, 0, 4 * 36), expected);
  // Each side alone, decoded afresh from where it begins in the stream.
  for (uint16_t side : {3, 1, 2, 0}) {
    SCOPED_TRACE(side);
    const auto start = expected.begin() + side * 36 * static_cast<std::ptrdiff_t>(kSector);
    EXPECT_EQ(sectors(*reader, name, static_cast<uint16_t>(side * 36), 36),
              Bytes(start, start + 36 * static_cast<std::ptrdiff_t>(kSector)));
  }
}

TEST_F(CopyqmReaderTest, FilesCutInsideABlockFail) {
  const Bytes header = smallHeader(1, 1);
  for (const Bytes& blocks : {Bytes{0x00, 0x02, 1, 2, 3},  // a literal of 512 cut to 3
                              Bytes{0x05},                 // half a count
                              Bytes{0xFF, 0xFF},           // a run without its byte
                              concat({blocksOf({-100, 9}), Bytes{0x05}})}) {
    SCOPED_TRACE(blocks.size());
    const auto reader = makeCopyqmReader();
    // The damage is found already by readGeometry, because it has to walk the blocks to learn
    // where each side starts. The last case shows that a stray byte is refused where a clean end
    // after 100 bytes would be accepted.
    EXPECT_FALSE(reader->readGeometry(context_, writeImage(concat({header, blocks}))));
  }
  // Behind the stored data the file is not consulted.
  const auto reader = makeCopyqmReader();
  EXPECT_TRUE(reader->readGeometry(
      context_, writeImage(concat({header, blocksOf({-1024, 9}), Bytes{0x05}}))));
}

TEST_F(CopyqmReaderTest, ACommentRunningPastTheEndFails) {
  Bytes file = concat({smallHeader(1, 1), blocksOf({-1024, 9})});
  // The 16-bit field at 6Fh is the length of the comment. The file has 3 bytes behind its header,
  // so a comment of 100 leaves no place where blocks could start.
  put16(file, 0x6F, 100);
  const auto reader = makeCopyqmReader();
  EXPECT_FALSE(reader->readGeometry(context_, writeImage(file)));
}

TEST_F(CopyqmReaderTest, AStreamThatEndsEarlyLeavesFiller) {
  Bytes blocks;
  testing::appendLiteralBlock(blocks, filled(700, 0x5C));
  const std::string name = writeImage(concat({smallHeader(2, 2), blocks}));
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  EXPECT_EQ(sectors(*reader, name, 0, 4),
            concat({filled(700, 0x5C), filled(4 * kSector - 700, kFiller)}));
}

TEST_F(CopyqmReaderTest, SidesPastTheStoredCylindersReadAsFiller) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 31);
  for (const CopyqmLayout layout : {CopyqmLayout::PerSide, CopyqmLayout::Stream}) {
    // With 0 stored cylinders even sector 0 reads as filler, and the geometry must come from the
    // header's parameter block alone. With 40, sectors 0 to 1439 are data.
    for (const int stored : {0, 40}) {
      SCOPED_TRACE(stored);
      CopyqmOptions options;
      options.layout = layout;
      options.storedCylinders = stored;
      const std::string name = writeImage(testing::writeCopyqm(raw, options));
      const auto reader = makeCopyqmReader();
      ASSERT_TRUE(reader->readGeometry(context_, name));
      const auto storedSectors = static_cast<uint16_t>(stored * 2 * 18);
      Bytes expected(raw.begin(), raw.begin() + storedSectors * kSector);
      // The raw disk has data in these cylinders too, so a reader that ignored the stored count
      // would not match.
      expected.resize(raw.size(), kFiller);
      expectEverySector(*reader, name, expected);
    }
  }
}

TEST_F(CopyqmReaderTest, ExpandsEachSideOnce) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 41);
  const std::string name = writeImage(testing::writeCopyqm(raw));
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  ImageFile file(dos_, name);
  ASSERT_TRUE(file.ok());
  auto& r = mapped(*reader);
  Bytes dest(2 * kSector);
  dos_.reads = 0;
  // Sectors 36 to 53 are side 2. The first read pays for expanding it, and the later ones, the
  // last sector included, must be served from the side held.
  ASSERT_TRUE(r.readSectors(context_, file.handle(), 36, 1, dest));
  const int sideReads = dos_.reads;
  EXPECT_GT(sideReads, 0);
  ASSERT_TRUE(r.readSectors(context_, file.handle(), 40, 2, dest));
  ASSERT_TRUE(r.readSectors(context_, file.handle(), 53, 1, dest));
  EXPECT_EQ(dos_.reads, sideReads);
  // The last call wrote one sector into a buffer of two, so just the first half is sector 53.
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + kSector), sectorOf(raw, 53));
}

TEST_F(CopyqmReaderTest, ReleaseAndTheNextImage) {
  const Bytes rawA = testing::syntheticDisk(testing::kShape1440K, 51);
  const Bytes rawB = testing::syntheticDisk(testing::kShape360K, 52);
  const std::string a = writeImage(testing::writeCopyqm(rawA), "A.CQM");
  const std::string b = writeImage(testing::writeCopyqm(rawB), "B.CQM");
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, a));
  ASSERT_TRUE(sectors(*reader, a, 0));
  // Leaves side 100 of A expanded. B has no such side and, with 9 sectors per track, numbers its
  // sectors otherwise.
  ASSERT_TRUE(sectors(*reader, a, 18 * 100));
  EXPECT_TRUE(reader->release(context_));
  ImageTables tables;
  EXPECT_FALSE(reader->loadTables(context_, a, tables));
  EXPECT_FALSE(sectors(*reader, a, 0));
  ASSERT_TRUE(reader->readGeometry(context_, b));
  expectEverySector(*reader, b, rawB);
  // B has 80 sides; side 100 of A is no side of B.
  EXPECT_FALSE(sectors(*reader, b, 9 * 100));
  // Sector 720 is the first past B's 80 sides. COPYQM refuses it at once, while the HD-COPY reader
  // gives filler for one side past its last.
  EXPECT_FALSE(sectors(*reader, b, 9 * 80));
  // A damaged image after a good one: not ready, without a release between.
  ASSERT_TRUE(reader->readGeometry(context_, a));
  const std::string damaged = writeImage(concat({smallHeader(1, 1), Bytes{0x05}}), "C.CQM");
  EXPECT_FALSE(reader->readGeometry(context_, damaged));
  EXPECT_FALSE(reader->loadTables(context_, damaged, tables));
}

TEST_F(CopyqmReaderTest, NothingReadForAnEarlierFileIsServed) {
  // The images follow one another under one name, so that the same file
  // positions hold other bytes each time.
  const Bytes rawA = testing::syntheticDisk(testing::kShape1440K, 53);
  const Bytes rawB = testing::syntheticDisk(testing::kShape1440K, 54);
  const auto reader = makeCopyqmReader();
  for (const bool released : {false, true}) {
    SCOPED_TRACE(released ? "released between" : "no release between");
    // A comes back after B, so data kept from the first pass over A would also be out of place:
    // each image has to be read from the file anew.
    for (const Bytes* raw : {&rawA, &rawB, &rawA}) {
      const std::string name = writeImage(testing::writeCopyqm(*raw));
      ASSERT_TRUE(reader->readGeometry(context_, name));
      expectEverySector(*reader, name, *raw);
      expectTables(*reader, name, *raw);
      if (released) {
        EXPECT_TRUE(reader->release(context_));
      }
    }
  }
}

TEST_F(CopyqmReaderTest, ABadStretchFailsOnlyTheSideItLiesIn) {
  // Six sides of 512 bytes, each one literal block; the stretch lies in
  // the literal of side 2.
  std::vector<Bytes> sides;
  Bytes blocks;
  for (uint8_t side = 0; side < 6; ++side) {
    Bytes bytes(kSector);
    // Starting values 40 apart keep the six sides different at each offset, so a byte taken from
    // the wrong side shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(side * 40 + i);
    testing::appendLiteralBlock(blocks, bytes);
    sides.push_back(bytes);
  }
  const std::string name = writeImage(concat({smallHeader(3, 3), blocks}));
  // The 133-byte header, two blocks of 2 + 512 bytes, the third block's count and 100 of its
  // literals put the stretch at byte 1263 of the file.
  const int64_t stretch = 133 + 2 * (2 + kSector) + 2 + 100;
  const auto reader = makeCopyqmReader();
  for (const bool shortReads : {false, true}) {
    SCOPED_TRACE(shortReads ? "short reads" : "failing reads");
    dos_.badFrom = stretch;
    dos_.badEnd = stretch + 8;
    dos_.shortReads = shortReads;
    // This must succeed with the stretch in place: finding where the sides start depends on the
    // block counts, and the unreadable bytes are literal data.
    ASSERT_TRUE(reader->readGeometry(context_, name));
    // Up and then down again, so that the sides next to the bad one are reached from both
    // directions. A read ahead that runs into the stretch must not spoil sides 0 and 1, nor a
    // failure at side 2 spoil sides 3 to 5.
    for (const uint16_t sector : {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0}) {
      if (sector == 2) {
        EXPECT_FALSE(sectors(*reader, name, sector));
      } else {
        EXPECT_EQ(sectors(*reader, name, sector), sides[sector]) << sector;
      }
    }
    dos_.badEnd = 0;
    // Once the bytes can be read again side 2 comes out right, so neither the failure nor a
    // half-filled side is kept.
    EXPECT_EQ(sectors(*reader, name, 2), sides[2]);
  }
}

TEST_F(CopyqmReaderTest, TheBlocksOfASideComeInOneHostRead) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 55);
  const std::string name = writeImage(testing::writeCopyqm(raw));
  const auto reader = makeCopyqmReader();
  ASSERT_TRUE(reader->readGeometry(context_, name));
  ImageFile file(dos_, name);
  ASSERT_TRUE(file.ok());
  Bytes dest(kSector);
  // A side's blocks take less room than the window, which starts at the
  // first of them; one side's window may already hold the next one's.
  for (uint16_t side = 0; side < 160; ++side) {
    dos_.reads = 0;
    const auto sector = static_cast<uint16_t>(side * 18);
    ASSERT_TRUE(mapped(*reader).readSectors(context_, file.handle(), sector, 1, dest));
    EXPECT_LE(dos_.reads, 1) << "side " << side;
    ASSERT_EQ(dest, sectorOf(raw, sector)) << "side " << side;
  }
}

TEST_F(CopyqmReaderTest, RefusesHeadersOutsideTheTables) {
  struct Case {
    uint8_t stored;
    uint8_t cylinders;
    uint16_t sectorsPerTrack;
    bool accepted;
  };
  // 82 cylinders are the limit for both counts, stored and total, and 1 to 127 sectors per track
  // are taken. More cylinders stored than the diskette has (5 of 2) is accepted.
  for (const Case& c :
       {Case{82, 82, 1, true}, Case{1, 83, 1, false}, Case{83, 82, 1, false}, Case{1, 1, 0, false},
        Case{1, 1, 128, false}, Case{1, 1, 127, true}, Case{5, 2, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.stored) + "/" + std::to_string(c.cylinders) + "/" +
                 std::to_string(c.sectorsPerTrack));
    Bytes blocks;
    // 82 cylinders of two 512-byte sides would need 83968 bytes, more than this run gives. A
    // stream that ends early is allowed, so the header alone decides each case.
    testing::appendRunBlock(blocks, 0x00, 32767);
    const std::string name =
        writeImage(concat({smallHeader(c.stored, c.cylinders, c.sectorsPerTrack), blocks}));
    const auto reader = makeCopyqmReader();
    EXPECT_EQ(reader->readGeometry(context_, name), c.accepted);
    ImageTables tables;
    EXPECT_EQ(reader->loadTables(context_, name, tables), c.accepted);
  }
}

TEST_F(CopyqmReaderTest, DiskTypeByTheParameterBlock) {
  struct Case {
    uint8_t media;
    uint16_t sectorsPerTrack;
    DiskType type;
  };
  // Media byte and sectors per track together give the type: 36 sectors are 2.88M with F8h but
  // unknown with F0h. Every case has 80 cylinders, the 360K one as well, so the cylinder count
  // plays no part.
  for (const Case& c : {Case{0xF8, 36, DiskType::Disk2880K}, Case{0xF0, 36, DiskType::Unknown},
                        Case{0xF0, 18, DiskType::Disk1440K}, Case{0xFD, 9, DiskType::Disk360K},
                        Case{0xF9, 15, DiskType::Disk1200K}}) {
    SCOPED_TRACE(c.sectorsPerTrack);
    Bytes blocks;
    testing::appendRunBlock(blocks, 0x00, 512);
    const std::string name =
        writeImage(concat({smallHeader(1, 80, c.sectorsPerTrack, c.media), blocks}));
    const auto reader = makeCopyqmReader();
    ASSERT_TRUE(reader->readGeometry(context_, name));
    EXPECT_EQ(reader->diskType(context_, name), c.type);
  }
}

// Files written by a CopyQM writer of another project (libdsk's dsktrans).
class CopyqmDsktransTest : public CompressedReaderFixture {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test bodies from running, so they need no check of their own for
    // the tool.
    if (testing::findHostTool("dsktrans").empty()) GTEST_SKIP() << "dsktrans is not installed";
  }

  Bytes convert(const Bytes& raw, const std::vector<std::string>& extra = {}) {
    const std::string in = writeImage(raw, "RAW.IMG");
    const std::string out = (dir_.path() / "OUT.CQM").string();
    // Removes what an earlier call left, so that a failed run cannot pass off the old output as
    // its own. A file that is not there is no error for remove.
    std::filesystem::remove(out);
    std::vector<std::string> argv{"dsktrans", "-itype", "raw", "-otype", "copyqm"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(in);
    argv.push_back(out);
    const auto result = testing::runHostTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::ifstream file(out, std::ios::binary);
    // When the tool made no file the stream yields nothing and the result is empty, so callers
    // that index into the header check the size first.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  void expectReads(const Bytes& file, const Bytes& raw) {
    const std::string name = writeImage(file, "DISK.CQM");
    const auto reader = makeCopyqmReader();
    ASSERT_TRUE(reader->probe(context_, name));
    ASSERT_TRUE(reader->readGeometry(context_, name));
    // The expected type is worked out from the geometry in context_, so this has to come after
    // readGeometry.
    EXPECT_EQ(reader->diskType(context_, name), bootSectorDiskType(context_.geometry()));
    expectEverySector(*reader, name, raw);
    expectTables(*reader, name, raw);
  }
};

TEST_F(CopyqmDsktransTest, ReadsItsFilesAtEveryCapacity) {
  for (const DiskShape& shape : kAllShapes) {
    SCOPED_TRACE(shapeName(shape));
    const Bytes raw = testing::syntheticDisk(shape, 200 + shape.cylinders);
    const Bytes file = convert(raw);
    // The header's fixed offsets are read next without bounds checks, so the file must be longer
    // than the 133-byte header.
    ASSERT_GT(file.size(), 133u);
    // What the writer puts in the header: the boot sector's parameter
    // block, all cylinders stored, no comment.
    EXPECT_TRUE(std::equal(file.begin() + 3, file.begin() + 20, raw.begin() + 11));
    // Byte 90 and byte 91 are the stored and the total cylinders, both the full count here.
    EXPECT_EQ(file[90], shape.cylinders);
    EXPECT_EQ(file[91], shape.cylinders);
    expectReads(file, raw);
  }
}

TEST_F(CopyqmDsktransTest, ReadsItsFilesWithAComment) {
  const Bytes raw = testing::syntheticDisk(testing::kShape1440K, 301);
  // The writer's own comment.
  const Bytes withOwnComment = convert(raw, {"-comment", "Made for the reader's tests"});
  // 27 is the length of the text itself, with no end byte counted.
  EXPECT_EQ(withOwnComment[0x6F] | (withOwnComment[0x70] << 8), 27);
  expectReads(withOwnComment, raw);
  // A comment put in afterwards: the length at 6Fh and the bytes behind the header.
  Bytes patched = convert(raw);
  const std::string comment = "An inserted comment of some length\r\n";
  put16(patched, 0x6F, static_cast<uint16_t>(comment.size()));
  patched.insert(patched.begin() + 133, comment.begin(), comment.end());
  expectReads(patched, raw);
}

// ---------------------------------------------------------------------------
// End to end: the built program on diskettes made by mkfs.fat and mcopy, and
// on diskettes made by others, wrapped by the writers above (and by
// dsktrans), compared with what mcopy extracts from the raw image.

enum class Wrapper { HdCopy17x, HdCopy17Alpha, CopyqmPerSide, CopyqmStream, CopyqmDsktrans };
constexpr std::array<Wrapper, 5> kWrappers{Wrapper::HdCopy17x, Wrapper::HdCopy17Alpha,
                                           Wrapper::CopyqmPerSide, Wrapper::CopyqmStream,
                                           Wrapper::CopyqmDsktrans};

const char* wrapperName(Wrapper wrapper) {
  switch (wrapper) {
    case Wrapper::HdCopy17x:
      return "HD-COPY 1.7x";
    case Wrapper::HdCopy17Alpha:
      return "HD-COPY 1.7alpha";
    case Wrapper::CopyqmPerSide:
      return "COPYQM, a 0 count after each side";
    case Wrapper::CopyqmStream:
      return "COPYQM, one stream";
    case Wrapper::CopyqmDsktrans:
      return "COPYQM by dsktrans";
  }
  return "";
}

// Offset 24 is the low byte of a 16-bit field, enough for up to 255 sectors. Images shorter than
// 25 bytes make at() throw.
uint8_t sectorsPerTrackOf(const Bytes& raw) { return raw.at(24); }

// Sides of the data area that hold nothing but zeros become F6h, as sides a
// copier never stored read; the writers then leave them out (HD-COPY) or
// end the stored cylinders before them (COPYQM). The FAT and root
// directory keep their bytes. Answers the cylinders up to the last one
// that still holds data.
size_t markUnusedSides(Bytes& raw) {
  // Changes raw in place, and must run before the image is both wrapped and extracted by mcopy, so
  // that the two results come from the same bytes.
  const size_t sideBytes = sectorsPerTrackOf(raw) * kSector;
  // Takes two FAT copies, the reserved sectors and the root directory at 16 entries a sector. On a
  // 1.44M disk that is 2 * 9 + 1 + 224 / 16 = 33 sectors, so the data starts at byte 16896.
  const size_t firstData =
      (raw.at(22) * 2u + raw.at(14) + (raw.at(17) | raw.at(18) << 8) / 16u) * kSector;
  size_t usedCylinders = 0;
  for (size_t side = 0; side < raw.size() / sideBytes; ++side) {
    const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(side * sideBytes);
    const auto end = begin + static_cast<std::ptrdiff_t>(sideBytes);
    // Goes by where the side starts. On a 1.44M disk side 1 starts at 9216, before the data area,
    // so it is kept even when it is all zeros, as the directory may lie in it.
    if (side * sideBytes >= firstData &&
        std::all_of(begin, end, [](uint8_t b) { return b == 0; })) {
      std::fill(begin, end, kFiller);
    } else {
      // Turns a side into a count of cylinders: side 5 is in cylinder 2, so 3 are in use. A used
      // side after a gap raises the count again, so unused cylinders in the middle are included.
      usedCylinders = side / 2 + 1;
    }
  }
  return usedCylinders;
}

struct WrappedImage {
  Bytes file;
  std::vector<std::string> options;  // a format the probes cannot know is forced
  std::string reportTail;            // format and capacity names of the report line
};

std::string hdCopyDiskName(const Bytes& raw) {
  const size_t sides = raw.size() / (sectorsPerTrackOf(raw) * kSector);
  // The last cylinder goes in the low byte and the sectors per track in the high byte. 160 sides
  // of 18 sectors give 79 = 4Fh and 12h, together 124Fh. A 2.88M disk gives 244Fh, which has no
  // name in the list.
  const size_t key = (sides / 2 - 1) | sectorsPerTrackOf(raw) << 8;
  switch (key) {
    case 0x0927:
      return "360K disk";
    case 0x094F:
      return "720K disk";
    case 0x0F4F:
      return "1.2M disk";
    case 0x124F:
      return "1.44M disk";
    default:
      return "not known disk type";
  }
}

std::optional<Bytes> dsktransCopyqm(const Bytes& raw, const std::filesystem::path& work) {
  const auto in = work / "DSKTRANS.RAW";
  const auto out = work / "DSKTRANS.CQM";
  testing::writeFile(in, raw);
  const auto result = testing::runHostTool(
      {"dsktrans", "-itype", "raw", "-otype", "copyqm", in.string(), out.string()});
  if (result.exitCode != 0) {
    // A fatal assertion cannot be used in a function with a return value, so the failure is
    // recorded here and the empty result stops the caller.
    ADD_FAILURE() << "dsktrans failed:\n" << result.output;
    return std::nullopt;
  }
  return testing::readFile(out);
}

std::optional<WrappedImage> wrapImage(Wrapper wrapper, const Bytes& raw, size_t usedCylinders,
                                      const std::filesystem::path& work) {
  const uint8_t sectorsPerTrack = sectorsPerTrackOf(raw);
  DiskGeometry geometry;
  // The media byte (offset 21) and the sectors per track are the two fields filled in for the
  // lookup of the disk's name; the rest of the geometry stays at its defaults.
  geometry.mediaDescriptor = raw.at(21);
  geometry.sectorsPerTrack = sectorsPerTrack;
  const std::string copyqmTail =
      "COPYQM(.IMG) file  --  " + std::string(diskTypeName(bootSectorDiskType(geometry)));
  CopyqmOptions options;
  // Reaches the two COPYQM writers of this test support alone. The HD-COPY writers are not given
  // it, and dsktrans gets just the raw file.
  options.storedCylinders = static_cast<int>(usedCylinders);
  switch (wrapper) {
    case Wrapper::HdCopy17x:
      return WrappedImage{testing::writeHdCopy(raw, HdCopyVersion::V17x, sectorsPerTrack),
                          {},
                          "HD-COPY(.IMG) file  --  " + hdCopyDiskName(raw)};
    case Wrapper::HdCopy17Alpha: {
      // The recognition of 1.7α files asks for 9 sectors per track or more.
      std::vector<std::string> forced;
      if (sectorsPerTrack < 9) forced.push_back("/F6");
      return WrappedImage{testing::writeHdCopy(raw, HdCopyVersion::V17Alpha, sectorsPerTrack),
                          forced, "HDA-COPY(.IMG) file  --  " + hdCopyDiskName(raw)};
    }
    case Wrapper::CopyqmPerSide:
      options.layout = CopyqmLayout::PerSide;
      return WrappedImage{testing::writeCopyqm(raw, options), {}, copyqmTail};
    case Wrapper::CopyqmStream:
      options.layout = CopyqmLayout::Stream;
      options.comment = "Wrapped for the FLOPEX tests";
      return WrappedImage{testing::writeCopyqm(raw, options), {}, copyqmTail};
    case Wrapper::CopyqmDsktrans: {
      auto file = dsktransCopyqm(raw, work);
      if (!file) return std::nullopt;
      return WrappedImage{*file, {}, copyqmTail};
    }
  }
  return std::nullopt;
}

bool hasLine(const std::string& output, const std::string& line) {
  std::istringstream lines(output);
  for (std::string l; std::getline(lines, l);) {
    // The whole line must match, spaces included. A search for a part would also accept a report
    // line with more text behind it.
    if (l == line) return true;
  }
  return false;
}

// Wraps the raw image, runs the program on the file and compares the tree
// it writes with mcopy's extraction of the raw image.
void expandAndCompare(Wrapper wrapper, const Bytes& raw, size_t usedCylinders) {
  SCOPED_TRACE(wrapperName(wrapper));
  // A new directory for each wrapper, so that OUT starts out missing and files from an earlier run
  // cannot hide one that this run failed to write.
  testing::TempDir work;
  const auto rawPath = work.path() / "RAW.BIN";
  testing::writeFile(rawPath, raw);
  // The reference comes from the raw image and never passes through a wrapped file, so an error
  // shared by writer and reader still shows as a difference in the trees.
  testing::extractWithMcopy(rawPath, work.path() / "EXPECTED");
  const auto wrapped = wrapImage(wrapper, raw, usedCylinders, work.path());
  ASSERT_TRUE(wrapped);
  testing::writeFile(work.path() / "DISK.IMG", wrapped->file);

  std::vector<std::string> args{"DISK.IMG", "OUT"};
  args.insert(args.end(), wrapped->options.begin(), wrapped->options.end());
  const testing::RunResult run = testing::runFlopex(args, work.path());
  // An EXPECT, so that after a failed run the report lines and the trees are still compared and
  // show how far the program got.
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(hasLine(run.output, "  Image file:   DISK.IMG   --   " + wrapped->reportTail))
      << run.output;
  EXPECT_TRUE(hasLine(run.output, "  Expand image file success.")) << run.output;
  // DISKVOL.TXT records the label; mcopy has no counterpart.
  EXPECT_EQ(
      testing::compareTrees(work.path() / "EXPECTED", work.path() / "OUT", true, {"DISKVOL.TXT"}),
      "");
}

bool endToEndAvailable() {
  return testing::fatToolsAvailable() && testing::flopexBinaryExists() &&
         !testing::findHostTool("dsktrans").empty();
}

// The parameter is the capacity in K, which picks the layout of the FAT image and names the test,
// as in 1440K.
class CompressedEndToEndTest : public ::testing::TestWithParam<int> {};

TEST_P(CompressedEndToEndTest, ExpandsAsMcopyExtractsTheRawImage) {
  if (!endToEndAvailable())
    GTEST_SKIP() << "needs mkfs.fat, mtools, dsktrans and the flopex binary";
  testing::TempDir build;
  Bytes raw = testing::buildFatImage(testing::standardLayout(GetParam()), build.path());
  ASSERT_FALSE(raw.empty());
  const size_t usedCylinders = markUnusedSides(raw);
  // At least one cylinder at the end must be unused. Otherwise the COPYQM images would store the
  // full disk, and cylinders left out would not be tested.
  ASSERT_LT(usedCylinders, raw.size() / (2 * sectorsPerTrackOf(raw) * kSector));
  for (const Wrapper wrapper : kWrappers) expandAndCompare(wrapper, raw, usedCylinders);
}

INSTANTIATE_TEST_SUITE_P(CompressedCapacities, CompressedEndToEndTest,
                         ::testing::Values(360, 720, 1200, 1440, 2880),
                         [](const auto& info) { return std::to_string(info.param) + "K"; });

// Diskettes formatted by other people's tools, the unusual media among them
// (8 sectors per track, one side), wrapped the same way.
TEST(CompressedSamplesTest, SamplesExpandAsMcopyExtractsThem) {
  if (!endToEndAvailable())
    GTEST_SKIP() << "needs mkfs.fat, mtools, dsktrans and the flopex binary";
  const auto dir = testing::samplesDir() / "fat12";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no samples in " << dir;
  std::vector<std::filesystem::path> samples;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".img") samples.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting makes the runs and their traces come out the
  // same each time.
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) GTEST_SKIP() << "no samples in " << dir;
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    const Bytes raw = testing::readFile(sample);
    // The helpers read the parameter block at fixed offsets, so a sample shorter than a boot
    // sector is stopped here.
    ASSERT_GE(raw.size(), kSector);
    // Counts cylinders of two sides, as the writers do, and marks all of them as stored, since the
    // samples are not passed through markUnusedSides. A one-sided disk of 40 tracks with 8 sectors
    // counts as 20.
    const size_t cylinders = raw.size() / (2 * sectorsPerTrackOf(raw) * kSector);
    for (const Wrapper wrapper : kWrappers) expandAndCompare(wrapper, raw, cylinders);
  }
}

}  // namespace
}  // namespace flopex
