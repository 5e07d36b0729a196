// The readers of the three formats that keep a diskette's cylinders or
// tracks in an order of their own: DUP (code 1), DISKDUPE (code 2) and
// QCOPY (code 4). Each test writes an image file, then drives the reader
// through the operations the registry and the expansion call.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/disk_geometry.h"
#include "core/format_handler.h"
#include "core/image_file.h"
#include "formats/diskdupe_format.h"
#include "formats/dup_format.h"
#include "formats/qcopy_format.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix_services.h"
#include "tests/support/fat_image.h"
#include "tests/support/reordered_writers.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::DiskdupeOptions;
using testing::DupOptions;
using testing::QcopyOptions;

// Unit of the tags, the buffers and the file sizes here. The readers take their sector size from
// the boot sector, which may differ, as in the DUP test with 1024 bytes.
constexpr size_t kSector = 512;

// Stores the low byte first: 1234h becomes 34h 12h. The checked at() throws on an offset outside
// the buffer, so a wrong offset in a test fails it instead of corrupting memory.
void put16(Bytes& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void put32(Bytes& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

// The top byte is cast before the shift because it would otherwise be promoted to a signed int,
// where a value of 80h or more reaches the sign bit. The caller must supply at least four bytes.
uint32_t get32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A diskette's boot-sector parameter block, in the fields the readers use.
struct BootFields {
  // The defaults describe a 1.44M diskette: 2880 sectors are 80 cylinders of 2 * 18. With them the
  // FATs start at sector 1, the root directory at 1 + 2 * 9 = 19, and the data at 19 + 224 / 16 =
  // 33. Many expected offsets in the tests rest on these numbers.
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

Bytes bootSector(const BootFields& f) {
  Bytes boot(kSector, 0);
  // An x86 short jump and a NOP fill the three bytes ahead of the parameter block, as on a
  // formatted diskette.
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
  // The boot signature takes the last two bytes of the 512, whatever bytesPerSector says.
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

// Changes the media byte and the track size, and derives the total for 80 cylinders: 9 sectors per
// track give 1440. FAT size, root entries and cluster size keep their defaults, so even a 360K
// image in these tests has 9 sectors per FAT and a root directory of 14 sectors. Tests that need
// other values set them afterwards.
BootFields bootFor(uint8_t media, uint16_t sectorsPerTrack) {
  BootFields f;
  f.media = media;
  f.sectorsPerTrack = sectorsPerTrack;
  f.totalSectors = static_cast<uint16_t>(sectorsPerTrack * 2 * 80);
  return f;
}

// Every 512-byte block from base on carries its own file offset in its
// first four bytes, so a delivered sector shows where it was read from.
void tagBlocks(Bytes& file, size_t base) {
  // A block that does not fit whole is left as it is: a file of 1537 bytes gets no tag at base
  // 1536.
  for (size_t p = base; p + kSector <= file.size(); p += kSector) {
    // The fill has to come before the tag, which overwrites its first four bytes. Block 1536
    // becomes 00 06 00 00 followed by bytes of 3, so neighbouring blocks differ in their bodies
    // too.
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(p), kSector,
                static_cast<uint8_t>(p / kSector));
    put32(file, p, static_cast<uint32_t>(p));
  }
}

void place(Bytes& file, size_t offset, const Bytes& bytes) {
  // On an overrun the assertion records a failure and returns before the copy. It leaves just this
  // function, so the calling test goes on with the file as it was.
  ASSERT_LE(offset + bytes.size(), file.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

// An empty range counts as a match, so callers pass a count above zero to prove anything.
bool allBytes(const uint8_t* bytes, size_t count, uint8_t value) {
  return std::all_of(bytes, bytes + count, [value](uint8_t b) { return b == value; });
}

// Base of the reader tests. A test writes an image, lets readGeometry fill the shared layout, and
// then reads sectors, which are mapped with that layout and not with one derived from the name
// passed along. After switching to another image readGeometry must therefore run again. GoogleTest
// builds a new fixture for each test, so directory and layout start fresh there, but they persist
// through the loops inside one test.
class ReorderedReaderTest : public ::testing::Test {
 protected:
  // Writes the bytes as a new file of the scratch directory; its absolute
  // host path is a DOS path for the POSIX services.
  std::string writeImage(const Bytes& bytes, const std::string& name = "DISK.IMG") {
    const auto path = dir_.path() / name;
    // Truncation lets a loop reuse the default name for image after image. Tests that need two
    // images side by side pass names of their own.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, and a failure of that shows up in the stream state. The
    // check for good() therefore has to come after it.
    out.close();
    EXPECT_TRUE(out.good());
    return path.string();
  }

  // The tests hold readers by their general interface, while readSectors is reached through
  // SectorMappedReader. If the handler were of another type the reference cast would throw
  // std::bad_cast, which fails the test.
  static SectorMappedReader& mapped(FormatHandler& handler) {
    return dynamic_cast<SectorMappedReader&>(handler);
  }

  // readSectors on the named file, into dest.
  bool readSectors(FormatHandler& handler, const std::string& name, uint16_t first, uint16_t count,
                   std::span<uint8_t> dest) {
    // The image is opened anew for each read, so a test can switch between files with one reader.
    ImageFile file(dos, name);
    EXPECT_TRUE(file.ok());
    return mapped(handler).readSectors(ctx, layout, file.handle(), first, count, dest);
  }

  // The file offset that one tagged sector was read from.
  uint32_t sourceOf(FormatHandler& handler, const std::string& name, uint16_t sector) {
    // The answer is an offset only for a tagged sector. A filled one gives its fill, such as
    // F6F6F6F6h, and sector 0 gives the start of the boot sector that was placed over the tag.
    // That is why the tests begin at sector 1 or later.
    Bytes dest(kSector, 0);
    EXPECT_TRUE(readSectors(handler, name, sector, 1, dest)) << "sector " << sector;
    return get32(dest.data());
  }

  testing::TempDir dir_;
  PosixDosServices dos;
  // readGeometry of the reader, keeping the layout as recognition does.
  bool readGeometry(FormatHandler& reader, const std::string& name) {
    // The result goes into the layout itself, because loadTables receives nothing else that tells
    // it whether recognition succeeded. A failed read thus clears a true value left by an earlier
    // image.
    layout.ready = reader.readGeometry(ctx, name, layout);
    return layout.ready;
  }

  // Initialised from dos, so it must stay declared after it: members are constructed in the order
  // of their declaration.
  ReaderContext ctx{dos};
  ImageLayout layout;
};

// ---------------------------------------------------------------- DUP ---

constexpr std::string_view kDupText = "Image file of a diskette by THE DUPLICATOR";

// One entry of the cylinder table. Kind 2 means that the cylinder is not stored and reads as the
// fill byte; the tests treat 0 and 1 as stored. The first sector counts from the start of the
// file, so 3 stands for offset 3 * 512 = 1536, right after the header.
struct DupCylinder {
  uint16_t storageKind = 0;
  uint16_t firstSector = 0;
  uint8_t fill = 0;
};

// A DUP file of the given length: header, table, every block after the
// header tagged with its offset, and the boot sector at 1536.
Bytes dupFile(size_t length, uint8_t diskTypeByte, const std::vector<DupCylinder>& cylinders,
              const BootFields& boot) {
  Bytes file(length, 0);
  tagBlocks(file, 1536);
  std::copy(kDupText.begin(), kDupText.end(), file.begin());
  file[74] = diskTypeByte;
  // Entries are 8 bytes long from offset 96 on. Cylinder 1 has its kind at 106, its first sector
  // at 108 and its fill at 110. Even 80 entries end at 736, well below the data at 1536.
  for (size_t c = 0; c < cylinders.size(); ++c) {
    put16(file, 96 + c * 8 + 2, cylinders[c].storageKind);
    put16(file, 96 + c * 8 + 4, cylinders[c].firstSector);
    file[96 + c * 8 + 6] = cylinders[c].fill;
  }
  // The boot sector needs the bytes 1536 to 2047. Shorter files are built on purpose by the tests
  // for truncated images and simply go without it.
  if (length >= 2048) place(file, 1536, bootSector(boot));
  return file;
}

using DupReaderTest = ReorderedReaderTest;

TEST_F(DupReaderTest, ProbeWantsTheTextAndAFileLongerThanTheHeader) {
  struct Case {
    size_t length;
    bool altered;
    bool expected;
  };
  // A file that ends with the header, at 1536 bytes, is refused and one more byte is accepted. The
  // text is checked to its end and by case: position 41 is the last letter of its 42.
  for (const Case& c : {Case{1536, false, false}, Case{1537, false, true}, Case{4096, true, false},
                        Case{4096, false, true}}) {
    Bytes file = dupFile(c.length, 4, {}, BootFields{});
    if (c.altered) file[41] = 'r';
    auto reader = makeDupReader();
    EXPECT_EQ(reader->probe(ctx, writeImage(file)), c.expected) << c.length;
  }
}

TEST_F(DupReaderTest, FileOf1537BytesIsRecognisedButHasNoBootSector) {
  // Both values are markers that no part of this image contains. A reader that stored partial
  // results before noticing the missing boot sector would overwrite them.
  layout.geometry.sectorsPerTrack = 9;  // left by an earlier image
  layout.bootSectorOffset = 77;
  const auto name = writeImage(dupFile(1537, 4, {}, BootFields{}));
  auto reader = makeDupReader();
  EXPECT_TRUE(reader->probe(ctx, name));
  EXPECT_FALSE(readGeometry(*reader, name));
  EXPECT_EQ(layout.geometry.sectorsPerTrack, 9);
  EXPECT_EQ(layout.bootSectorOffset, 77);
  ImageTables tables;
  EXPECT_FALSE(reader->loadTables(ctx, name, layout, tables));
}

TEST_F(DupReaderTest, GeometryComesFromTheBootSectorAt1536) {
  BootFields boot = bootFor(0xF0, 18);
  boot.reservedSectors = 3;
  const auto name = writeImage(dupFile(8192, 4, {{0, 3, 0}}, boot));
  auto reader = makeDupReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  EXPECT_EQ(layout.geometry.sectorsPerTrack, 18);
  EXPECT_EQ(layout.geometry.reservedSectors, 3);
  // Two FATs of 9 sectors, 3 reserved sectors and 224 / 16 = 14 root sectors put the first data
  // sector at 35. The unusual 3 shows that the value was read from this boot sector.
  EXPECT_EQ(layout.geometry.firstDataSector, 2 * 9 + 3 + 224 / 16);
  EXPECT_EQ(layout.bootSectorOffset, 1536);
}

TEST_F(DupReaderTest, DiskTypeFollowsTheTypeByteAndTheBootSector) {
  struct Case {
    uint8_t media;
    uint16_t sectorsPerTrack;
    uint8_t typeByte;
    DiskType expected;
  };
  // Type bytes 1 to 4 are accepted and others give Unknown, even beside a boot sector that is
  // otherwise recognised. In the fifth case the byte says 4 but the boot sector has 15 sectors per
  // track, and the boot sector decides: 1.2M.
  const Case cases[] = {
      {0xFD, 9, 1, DiskType::Disk360K},   {0xF9, 9, 2, DiskType::Disk720K},
      {0xF9, 15, 3, DiskType::Disk1200K}, {0xF0, 18, 4, DiskType::Disk1440K},
      {0xF9, 15, 4, DiskType::Disk1200K}, {0xF0, 18, 5, DiskType::Unknown},
      {0xF0, 18, 0, DiskType::Unknown},   {0xF9, 15, 5, DiskType::Unknown},
  };
  for (const Case& c : cases) {
    const auto name =
        writeImage(dupFile(4096, c.typeByte, {}, bootFor(c.media, c.sectorsPerTrack)));
    auto reader = makeDupReader();
    ASSERT_TRUE(readGeometry(*reader, name));
    EXPECT_EQ(reader->diskType(ctx, name, layout), c.expected)
        << int(c.typeByte) << " " << c.sectorsPerTrack;
  }
}

// Cylinder 0 at sector 3, cylinder 1 at sector 39: the 36 sectors of two
// 18-sector sides.
const std::vector<DupCylinder> kWideCylinders = {{0, 3, 0}, {0, 39, 0}};

TEST_F(DupReaderTest, WideLayoutPutsTheSecondSide18SectorsOn) {
  const auto name = writeImage(dupFile(1536 + 72 * kSector, 4, kWideCylinders, bootFor(0xF9, 15)));
  auto reader = makeDupReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  // The capacity is asked for before the first sector is read, the same order as in the other
  // tests of this layout.
  ASSERT_EQ(reader->diskType(ctx, name, layout), DiskType::Disk1200K);
  struct Case {
    uint16_t sector;
    uint32_t fileSector;
  };
  // A side holds 15 sectors but takes 18 in the file. Sector 15 opens side 1 and so lies at 3 + 18
  // = 21, not at 18; sector 29 is the 15th of that side, at 21 + 14 = 35. Sector 30 starts
  // cylinder 1 at the place its own table entry names.
  for (const Case& c : {Case{1, 4}, Case{14, 3 + 14}, Case{15, 3 + 18}, Case{29, 3 + 32},
                        Case{30, 39}, Case{45, 39 + 18}}) {
    EXPECT_EQ(sourceOf(*reader, name, c.sector), c.fileSector * kSector) << "sector " << c.sector;
  }
}

TEST_F(DupReaderTest, TypeByte3KeepsTheSidesTogether) {
  // With byte 3 the same diskette is packed: a cylinder takes 2 * 15 = 30 sectors, so the second
  // one starts at 3 + 30 = 33.
  const auto name =
      writeImage(dupFile(1536 + 72 * kSector, 3, {{0, 3, 0}, {0, 33, 0}}, bootFor(0xF9, 15)));
  auto reader = makeDupReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  ASSERT_EQ(reader->diskType(ctx, name, layout), DiskType::Disk1200K);
  EXPECT_EQ(sourceOf(*reader, name, 15), (3 + 15) * kSector);
  EXPECT_EQ(sourceOf(*reader, name, 29), (3 + 29) * kSector);
  EXPECT_EQ(sourceOf(*reader, name, 30), 33 * kSector);
}

TEST_F(DupReaderTest, NextImageClearsTheWideLayout) {
  // One reader serves both images, since the point is what it remembers from the first.
  auto reader = makeDupReader();
  const auto wide =
      writeImage(dupFile(1536 + 72 * kSector, 4, kWideCylinders, bootFor(0xF9, 15)), "WIDE.IMG");
  ASSERT_TRUE(readGeometry(*reader, wide));
  ASSERT_EQ(reader->diskType(ctx, wide, layout), DiskType::Disk1200K);
  ASSERT_EQ(sourceOf(*reader, wide, 15), (3 + 18) * kSector);

  // The next image is recognised and loaded without a call of diskType in
  // between that could clear the layout itself.
  const auto plain = writeImage(
      dupFile(1536 + 72 * kSector, 3, {{0, 3, 0}, {0, 33, 0}}, bootFor(0xF9, 15)), "PLAIN.IMG");
  ASSERT_TRUE(readGeometry(*reader, plain));
  // The packed image has sector 15 at file sector 18. With the wide layout still in force it would
  // come from sector 21.
  EXPECT_EQ(sourceOf(*reader, plain, 15), (3 + 15) * kSector);
}

TEST_F(DupReaderTest, FilledCylinderReadsAsItsFillByteWithoutTheFile) {
  // Cylinder 1 lies far beyond the end of the file; storage kind 2 must not
  // look there.
  const auto name = writeImage(dupFile(
      1536 + 36 * kSector, 4, {{0, 3, 0}, {2, 60000, 0xF6}, {2, 60000, 0x00}}, bootFor(0xF0, 18)));
  auto reader = makeDupReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  // The preset 11h is neither of the two fill values, so a fill that was skipped cannot pass for
  // one that was done.
  Bytes dest(3 * kSector, 0x11);
  // A cylinder has 36 sectors here, so the run takes the last sector of cylinder 0 from the file
  // and the next two from cylinder 1, which is filled. A single call has to switch between the two
  // sources.
  ASSERT_TRUE(readSectors(*reader, name, 35, 3, dest));
  EXPECT_EQ(get32(dest.data()), (3 + 35) * kSector);
  EXPECT_TRUE(allBytes(dest.data() + kSector, 2 * kSector, 0xF6));
  // The buffer still holds the tagged sector from the read before, so the zeros expected next must
  // really have been written.
  ASSERT_TRUE(readSectors(*reader, name, 72, 1, std::span(dest).first(kSector)));
  EXPECT_TRUE(allBytes(dest.data(), kSector, 0x00));
}

TEST_F(DupReaderTest, StoredCylinderBeyondTheFileFails) {
  const auto name =
      writeImage(dupFile(1536 + 36 * kSector, 4, {{0, 3, 0}, {1, 60000, 0xF6}}, bootFor(0xF0, 18)));
  auto reader = makeDupReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  Bytes dest(kSector, 0);
  EXPECT_FALSE(readSectors(*reader, name, 36, 1, dest));
}

TEST_F(DupReaderTest, ClusterAcrossTwoCylindersReadsEachFromItsOwnPlace) {
  BootFields boot = bootFor(0xFD, 9);
  boot.sectorsPerCluster = 2;
  // Cylinder 0 takes file sectors 3 to 20. Placing cylinder 1 at 40 instead of 21 leaves a gap, so
  // a reader that fetched the cluster in one piece would deliver the wrong second half.
  const auto name = writeImage(dupFile(1536 + 60 * kSector, 1, {{0, 3, 0}, {0, 40, 0}}, boot));
  auto reader = makeDupReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  ImageTables tables;
  ASSERT_TRUE(reader->loadTables(ctx, name, layout, tables));
  ImageFile file(dos, name);
  // The cluster begins at sector 17, the last of cylinder 0, and its second half is sector 18 in
  // cylinder 1. The call leaves the data in the cluster buffer of the tables, which were loaded
  // just before.
  ASSERT_TRUE(reader->readCluster(ctx, layout, file.handle(), 0, 17, tables));
  EXPECT_EQ(get32(tables.clusterBuffer.data()), (3 + 17) * kSector);
  EXPECT_EQ(get32(tables.clusterBuffer.data() + kSector), 40 * kSector);
}

TEST_F(DupReaderTest, SectorsBeyondTheTableOrWithoutTrackSizeFail) {
  BootFields boot = bootFor(0xFD, 9);
  // All 80 cylinders are fills, so a file of 4096 bytes is enough and a failure can only come from
  // the mapping. The last sector covered is 80 * 18 - 1 = 1439.
  const auto name = writeImage(dupFile(4096, 1, std::vector<DupCylinder>(80, {2, 0, 0xF6}), boot));
  auto reader = makeDupReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  Bytes dest(2 * kSector, 0);
  EXPECT_TRUE(readSectors(*reader, name, 80 * 18 - 1, 1, dest));
  EXPECT_FALSE(readSectors(*reader, name, 80 * 18, 1, dest));
  EXPECT_FALSE(readSectors(*reader, name, 80 * 18 - 1, 2, dest));  // the run walks off the table

  // Without a track size no cylinder can be computed for a sector, so the read has to refuse
  // before it divides by it.
  layout.geometry.sectorsPerTrack = 0;
  EXPECT_FALSE(readSectors(*reader, name, 0, 1, dest));
  // An empty run has nothing to map and succeeds even with a track size of zero.
  EXPECT_TRUE(readSectors(*reader, name, 0, 0, dest));
}

TEST_F(DupReaderTest, NeverWritesBeyondTheBuffer) {
  BootFields boot = bootFor(0xF0, 18);
  boot.bytesPerSector = 1024;  // each sector is 1024 bytes in the file and the buffer
  const auto name = writeImage(dupFile(8192, 4, {{0, 3, 0}}, boot));
  auto reader = makeDupReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  Bytes memory(3 * kSector, 0x55);
  const auto dest = std::span(memory).first(2 * kSector);
  EXPECT_TRUE(readSectors(*reader, name, 1, 1, dest));
  // The table's first sector counts in the same 1024-byte units as the diskette: sector 1 lies at
  // (3 + 1) * 1024 = 4096. That is also the start of a tagged block, so the tag can be compared
  // directly.
  EXPECT_EQ(get32(memory.data()), 4 * 1024u);
  // Two sectors of 1024 bytes need 2048, twice what the span offers. Counting 512 per sector would
  // wrongly let this through.
  EXPECT_FALSE(readSectors(*reader, name, 1, 2, dest));
  EXPECT_TRUE(allBytes(memory.data() + 2 * kSector, kSector, 0x55));
}

// ----------------------------------------------------------- DISKDUPE ---

struct DdiTrack {
  // The meaning of the slot byte depends on the present byte: with 2 it is the value that fills
  // the whole track, with 0 it is ignored, otherwise it is the slot number. Slots count from the
  // start of the file, so slot 0 is the one that holds header and map, and stored tracks begin at
  // slot 1.
  uint8_t present = 1;
  uint8_t slot = 0;
};

// A DISKDUPE file of the given number of slots, every block tagged with
// its offset, the boot sector at the start of slot 1 and the map at 100.
Bytes diskdupeFile(uint8_t typeByte, size_t trackBytes, size_t slots,
                   const std::vector<DdiTrack>& tracks, const BootFields& boot) {
  Bytes file(trackBytes * slots, 0);
  tagBlocks(file, 0);
  // Tagging started at offset 0, so the tags and fills of the first blocks lie inside the header
  // and the map and would be taken for track entries. The map ends at 100 + 160 * 6 = 1060, and a
  // file must be at least that long.
  std::fill_n(file.begin(), 1060, 0);
  file[0] = 'I';
  file[1] = 'M';
  file[2] = 0;
  file[10] = typeByte;
  // Entries take 6 bytes, of which two are set. Track 1 has its present byte at 106 and its slot
  // at 107.
  for (size_t t = 0; t < tracks.size(); ++t) {
    file[100 + t * 6] = tracks[t].present;
    file[100 + t * 6 + 1] = tracks[t].slot;
  }
  // The boot sector goes to slot 1 whatever the map says about track 0, and it replaces the tag of
  // that block.
  if (file.size() >= trackBytes + kSector) place(file, trackBytes, bootSector(boot));
  return file;
}

using DiskdupeReaderTest = ReorderedReaderTest;

TEST_F(DiskdupeReaderTest, ProbeWantsIMAndAZeroByte) {
  struct Case {
    Bytes start;
    bool expected;
  };
  // Three bytes are enough for recognition. The second case has a wrong third byte, the third is
  // too short to have one, and the last shows that case matters.
  const Case cases[] = {
      {{'I', 'M', 0}, true},
      {{'I', 'M', 1, 0, 0}, false},
      {{'I', 'M'}, false},
      {{'I', 'm', 0}, false},
  };
  for (const Case& c : cases) {
    auto reader = makeDiskdupeReader();
    EXPECT_EQ(reader->probe(ctx, writeImage(c.start)), c.expected) << c.start.size();
  }
}

TEST_F(DiskdupeReaderTest, TypeByteChoosesSlotLengthAndCapacity) {
  struct Case {
    uint8_t typeByte;
    int32_t trackBytes;
    DiskType expected;
  };
  // The slot lengths are 9, 15, 9, 18 and 36 sectors of 512 bytes. The boot sector says 18 sectors
  // per track in all five cases, so the differing capacities can only come from the type byte.
  const Case cases[] = {
      {1, 4608, DiskType::Disk360K},   {2, 7680, DiskType::Disk1200K},
      {3, 4608, DiskType::Disk720K},   {4, 9216, DiskType::Disk1440K},
      {5, 18432, DiskType::Disk2880K},
  };
  for (const Case& c : cases) {
    BootFields boot = bootFor(0xF0, 18);
    boot.reservedSectors = c.typeByte;  // shows which boot sector was read
    const auto name = writeImage(diskdupeFile(c.typeByte, c.trackBytes, 3, {{1, 1}}, boot));
    auto reader = makeDiskdupeReader();
    ASSERT_TRUE(readGeometry(*reader, name)) << int(c.typeByte);
    EXPECT_EQ(layout.bootSectorOffset, c.trackBytes);
    EXPECT_EQ(layout.geometry.reservedSectors, c.typeByte);
    EXPECT_EQ(reader->diskType(ctx, name, layout), c.expected);
  }
}

TEST_F(DiskdupeReaderTest, TypeByteOutsideTheTableFails) {
  // Zero and 6 are the values next to the valid range of 1 to 5. Recognition accepts these files
  // because their first three bytes are right; the refusal comes with the geometry, which must
  // leave the marker 77 in place.
  for (uint8_t typeByte : {0, 6, 255}) {
    layout.bootSectorOffset = 77;  // left by an earlier image
    const auto name = writeImage(diskdupeFile(typeByte, 9216, 3, {{1, 1}}, bootFor(0xF0, 18)));
    auto reader = makeDiskdupeReader();
    EXPECT_TRUE(reader->probe(ctx, name));
    EXPECT_FALSE(readGeometry(*reader, name)) << int(typeByte);
    EXPECT_EQ(layout.bootSectorOffset, 77);
    EXPECT_EQ(reader->diskType(ctx, name, layout), DiskType::Unknown);
    ImageTables tables;
    EXPECT_FALSE(reader->loadTables(ctx, name, layout, tables));
  }
}

TEST_F(DiskdupeReaderTest, SectorsComeFromTheSlotTheirTrackNames) {
  // Slots out of track order: track 1 in slot 3, track 2 in slot 2.
  const auto name =
      writeImage(diskdupeFile(4, 9216, 4, {{1, 1}, {1, 3}, {1, 2}}, bootFor(0xF0, 18)));
  auto reader = makeDiskdupeReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  struct Case {
    uint16_t sector;
    uint32_t offset;
  };
  // Sector 17 ends track 0, at 9216 + 8704 = 17920. Sector 18 opens track 1 and jumps to slot 3 at
  // 27648, while sector 36 opens track 2 and goes back to slot 2 at 18432.
  for (const Case& c : {Case{17, 9216 + 17 * 512}, Case{18, 3 * 9216}, Case{36, 2 * 9216},
                        Case{37, 2 * 9216 + 512}}) {
    EXPECT_EQ(sourceOf(*reader, name, c.sector), c.offset) << "sector " << c.sector;
  }
  // The tables load the same way, with no probe before (a forced format).
  ImageTables tables;
  ASSERT_TRUE(reader->loadTables(ctx, name, layout, tables));
  EXPECT_EQ(get32(tables.fatCopy.data()), 9216 + 512u);
  EXPECT_EQ(get32(tables.rootCopy.data()), 3 * 9216 + 512u);  // sector 19: track 1
}

TEST_F(DiskdupeReaderTest, A12MDiskInWideSlotsUsesTheirFirst15Sectors) {
  // Type byte 4 gives slots of 18 sectors, while the boot sector has 15 per track and decides the
  // capacity.
  const auto name = writeImage(diskdupeFile(4, 9216, 4, {{1, 1}, {1, 2}}, bootFor(0xF9, 15)));
  auto reader = makeDiskdupeReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  EXPECT_EQ(reader->diskType(ctx, name, layout), DiskType::Disk1200K);
  EXPECT_EQ(sourceOf(*reader, name, 14), 9216 + 7168u);
  // Sector 15 already belongs to track 1 and comes from slot 2 at 18432. Reading straight on in
  // slot 1 would deliver the three unused sectors at its end.
  EXPECT_EQ(sourceOf(*reader, name, 15), 2 * 9216u);
  EXPECT_EQ(sourceOf(*reader, name, 29), 2 * 9216 + 14 * 512u);
}

TEST_F(DiskdupeReaderTest, PresentByteSaysHowATrackIsKept) {
  // Track 1 is not stored, track 2 is one byte (E5h) throughout, track 3 is
  // stored with an unusual present byte; tracks 1 and 2 name slots beyond
  // the end of the file.
  const auto name =
      writeImage(diskdupeFile(1, 4608, 3, {{1, 1}, {0, 200}, {2, 0xE5}, {7, 2}}, bootFor(0xFD, 9)));
  auto reader = makeDiskdupeReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  Bytes dest(3 * kSector, 0);
  // With 9 sectors per track the run covers the last sector of track 1 and the first two of track
  // 2. Both tracks are served from memory, by different fills: F6h for a track that is not stored,
  // and the slot byte for one marked 2.
  ASSERT_TRUE(readSectors(*reader, name, 17, 3, dest));
  EXPECT_TRUE(allBytes(dest.data(), kSector, 0xF6));
  EXPECT_TRUE(allBytes(dest.data() + kSector, 2 * kSector, 0xE5));
  // Sector 27 opens track 3. Its present byte 7 counts as stored, so it comes from slot 2 at 9216.
  EXPECT_EQ(sourceOf(*reader, name, 27), 2 * 4608u);
  EXPECT_EQ(sourceOf(*reader, name, 28), 2 * 4608u + 512u);
}

TEST_F(DiskdupeReaderTest, TracksBeyondTheMapOrWithoutTrackSizeFail) {
  // The map is full, with its 160 entries, and all but the first track are left out. Sector 2879
  // is then the last that can be read, as a fill; sector 2880 would need entry 160.
  std::vector<DdiTrack> tracks(160, {0, 0});
  tracks[0] = {1, 1};
  const auto name = writeImage(diskdupeFile(4, 9216, 2, tracks, bootFor(0xF0, 18)));
  auto reader = makeDiskdupeReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  Bytes dest(kSector, 0);
  EXPECT_TRUE(readSectors(*reader, name, 160 * 18 - 1, 1, dest));
  EXPECT_FALSE(readSectors(*reader, name, 160 * 18, 1, dest));
  layout.geometry.sectorsPerTrack = 0;
  EXPECT_FALSE(readSectors(*reader, name, 0, 1, dest));
}

TEST_F(DiskdupeReaderTest, NeverWritesBeyondTheBuffer) {
  const auto name = writeImage(diskdupeFile(4, 9216, 2, {{1, 1}, {0, 0}}, bootFor(0xF0, 18)));
  auto reader = makeDiskdupeReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  Bytes memory(3 * kSector, 0x55);
  // The run starts with one stored sector and goes on into a track that is not stored. The limit
  // of the buffer must therefore hold for the filling as well as for reading the file.
  EXPECT_FALSE(readSectors(*reader, name, 17, 3, std::span(memory).first(2 * kSector)));
  EXPECT_TRUE(allBytes(memory.data() + 2 * kSector, kSector, 0x55));
}

// -------------------------------------------------------------- QCOPY ---

// A QCOPY file: the map, then `cylinders` stored cylinders of tagged
// blocks, the boot sector at 86.
Bytes qcopyFile(const std::vector<uint8_t>& map, size_t cylinders, const BootFields& boot) {
  // Without gaps between cylinders the length follows from their number alone. One cylinder with 9
  // sectors per track gives 86 + 18 * 512 = 9302 bytes.
  Bytes file(86 + cylinders * 2 * boot.sectorsPerTrack * kSector, 0);
  tagBlocks(file, 86);
  std::fill_n(file.begin(), 86, 0);
  std::copy(map.begin(), map.end(), file.begin());
  if (file.size() >= 86 + kSector) place(file, 86, bootSector(boot));
  return file;
}

using QcopyReaderTest = ReorderedReaderTest;

TEST_F(QcopyReaderTest, ProbeWantsAMapOfZerosAndOnesAndMoreThanIt) {
  struct Case {
    size_t length;
    size_t twoAt;  // where a map byte of 2 stands; 86 for none
    bool expected;
  };
  for (const Case& c : {Case{86, 86, false}, Case{87, 86, true}, Case{4096, 85, false},
                        Case{4096, 0, false}, Case{4096, 86, true}}) {
    Bytes file(c.length, 0);
    // Position 86 is already past the map, so that value leaves the file all zeros. A map of zeros
    // alone is accepted.
    if (c.twoAt < 86) file[c.twoAt] = 2;
    auto reader = makeQcopyReader();
    EXPECT_EQ(reader->probe(ctx, writeImage(file)), c.expected) << c.length << " " << c.twoAt;
  }
}

TEST_F(QcopyReaderTest, StoredCylindersFollowEachOtherWithoutGaps) {
  const auto name = writeImage(qcopyFile({1, 0, 1}, 2, bootFor(0xFD, 9)));
  auto reader = makeQcopyReader();
  ASSERT_TRUE(reader->probe(ctx, name));
  ASSERT_TRUE(readGeometry(*reader, name));
  EXPECT_EQ(layout.bootSectorOffset, 86);
  EXPECT_EQ(sourceOf(*reader, name, 1), 86 + 512u);
  EXPECT_EQ(sourceOf(*reader, name, 9), 86 + 9 * 512u);  // head 1's first sector
  // The map is 1, 0, 1, so one stored cylinder lies below cylinder 2, and its sectors 36 to 53
  // fill the second block, from 9302 on.
  EXPECT_EQ(sourceOf(*reader, name, 36), 86 + 9 * 1024u);
  EXPECT_EQ(sourceOf(*reader, name, 53), 86 + 9 * 1024u + 17 * 512u);
  Bytes dest(kSector, 0);
  // Sector 18 belongs to cylinder 1, which the map leaves out. It must read as F6h and not as the
  // block of cylinder 2, which follows cylinder 0 in the file.
  ASSERT_TRUE(readSectors(*reader, name, 18, 1, dest));
  EXPECT_TRUE(allBytes(dest.data(), kSector, 0xF6));
}

TEST_F(QcopyReaderTest, DiskTypeComesFromTheBootSector) {
  struct Case {
    uint8_t media;
    uint16_t sectorsPerTrack;
    DiskType expected;
  };
  // The file holds nothing but the map and the sectors, so media byte and track size have to
  // settle the capacity.
  for (const Case& c : {Case{0xF0, 18, DiskType::Disk1440K}, Case{0xF0, 36, DiskType::Unknown},
                        Case{0xFD, 9, DiskType::Disk360K}, Case{0xF9, 15, DiskType::Disk1200K}}) {
    const auto name = writeImage(qcopyFile({1}, 1, bootFor(c.media, c.sectorsPerTrack)));
    auto reader = makeQcopyReader();
    ASSERT_TRUE(readGeometry(*reader, name));
    EXPECT_EQ(reader->diskType(ctx, name, layout), c.expected) << c.sectorsPerTrack;
  }
}

TEST_F(QcopyReaderTest, ForcedFormatReadsWithoutProbe) {
  // A map byte of 2 makes probe refuse the file; forced, it counts as
  // stored and adds 2 to the stored cylinders below the next one.
  BootFields boot = bootFor(0xFD, 9);
  boot.sectorsPerCluster = 2;
  const auto name = writeImage(qcopyFile({2, 1}, 4, boot));
  auto reader = makeQcopyReader();
  ASSERT_FALSE(reader->probe(ctx, name));
  // The second reader has not seen the file, so it cannot lean on anything the probe of the first
  // one found out.
  auto forced = makeQcopyReader();
  ASSERT_TRUE(readGeometry(*forced, name));
  ImageTables tables;
  ASSERT_TRUE(forced->loadTables(ctx, name, layout, tables));
  // Cylinder 0 counts as the second stored one, cylinder 1 as the third.
  EXPECT_EQ(tables.fatBytes, 9 * 512);
  EXPECT_EQ(get32(tables.fatCopy.data()), 86 + 9 * 1024u + 512u);
  EXPECT_EQ(tables.rootBytes, 14 * 512);
  EXPECT_EQ(get32(tables.rootCopy.data()), 86 + 2 * 9 * 1024u + 512u);
  ImageFile file(dos, name);
  ASSERT_TRUE(forced->readCluster(ctx, layout, file.handle(), 0, 18, tables));
  // Sector 18 is the first of cylinder 1, two cylinder lengths into the data: 86 + 18432 = 18518.
  EXPECT_EQ(get32(tables.clusterBuffer.data()), 86 + 2 * 9 * 1024u);
}

TEST_F(QcopyReaderTest, FailedGeometryLeavesNothingToLoad) {
  auto reader = makeQcopyReader();
  const auto good = writeImage(qcopyFile({1}, 1, bootFor(0xFD, 9)), "GOOD.BUF");
  ASSERT_TRUE(readGeometry(*reader, good));
  // The file is too short for the boot sector at 86 to 597. The good image goes first so that the
  // reader and the layout hold valid values that the failure must make unusable.
  const auto shortFile = writeImage(Bytes(200, 1), "SHORT.BUF");
  EXPECT_FALSE(readGeometry(*reader, shortFile));
  ImageTables tables;
  EXPECT_FALSE(reader->loadTables(ctx, shortFile, layout, tables));
}

TEST_F(QcopyReaderTest, UnmappableSectorsFail) {
  std::vector<uint8_t> map(86, 0);
  map[0] = 1;
  const auto name = writeImage(qcopyFile(map, 1, bootFor(0xFD, 9)));
  auto reader = makeQcopyReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  Bytes dest(kSector, 0);
  // The map has 86 entries of 18 sectors each. Sector 1547 is the last of them and reads as a
  // fill; sector 1548 has no entry.
  EXPECT_TRUE(readSectors(*reader, name, 86 * 18 - 1, 1, dest));
  EXPECT_FALSE(readSectors(*reader, name, 86 * 18, 1, dest));

  layout.geometry.sectorsPerTrack = 0;
  EXPECT_FALSE(readSectors(*reader, name, 0, 1, dest));
  // The track size is put back first, so that the next refusal can only be due to the sector size.
  layout.geometry.sectorsPerTrack = 9;
  layout.geometry.bytesPerSector = 1024;
  EXPECT_FALSE(readSectors(*reader, name, 0, 1, dest));
}

TEST_F(QcopyReaderTest, NeverWritesBeyondTheBuffer) {
  const auto name = writeImage(qcopyFile({1}, 1, bootFor(0xFD, 9)));
  auto reader = makeQcopyReader();
  ASSERT_TRUE(readGeometry(*reader, name));
  Bytes memory(3 * kSector, 0x55);
  EXPECT_FALSE(readSectors(*reader, name, 0, 3, std::span(memory).first(2 * kSector)));
  EXPECT_TRUE(allBytes(memory.data() + 2 * kSector, kSector, 0x55));
}

// ------------------------------------------- written images, read back ---

// A raw diskette of the capacity: the boot sector, then sectors that each
// carry their number; cylinder 3 is all F6h and cylinder 5 all 00h, so that
// the writers can leave them out.
Bytes rawDiskette(uint8_t media, uint16_t sectorsPerTrack, uint16_t cylinders) {
  BootFields f = bootFor(media, sectorsPerTrack);
  // Replaces the total for 80 cylinders that bootFor assumed: a 360K diskette has 9 * 2 * 40 = 720
  // sectors.
  f.totalSectors = static_cast<uint16_t>(sectorsPerTrack * 2 * cylinders);
  const size_t cylinderBytes = 2 * sectorsPerTrack * kSector;
  Bytes raw(f.totalSectors * kSector, 0);
  for (size_t s = 0; s < f.totalSectors; ++s) {
    // The pattern shifts by 7 from sector to sector, so no sector outside the two filled cylinders
    // is uniform and could be left out. The number then replaces the first two bytes.
    for (size_t j = 0; j < kSector; ++j) raw[s * kSector + j] = static_cast<uint8_t>(s * 7 + j);
    put16(raw, s * kSector, static_cast<uint16_t>(s));
  }
  // The diskette needs at least six cylinders for these fills. Even with 9 sectors per track
  // cylinder 3 starts at sector 54, behind the root directory that ends at sector 32, so FAT and
  // root keep their pattern.
  std::fill_n(raw.begin() + 3 * cylinderBytes, cylinderBytes, 0xF6);
  std::fill_n(raw.begin() + 5 * cylinderBytes, cylinderBytes, 0x00);
  // Must come last of the writes, since the loop above also put its pattern into sector 0.
  place(raw, 0, bootSector(f));
  return raw;
}

enum class Wrapper { Dup, Diskdupe, Qcopy };

// One case: which writer wraps the image, with what options, and the capacity expected. The wrap
// function looks at the writer and the three flags only; media and track size shape the raw
// diskette.
struct RoundTrip {
  const char* label;
  Wrapper wrapper;
  uint8_t media;
  uint16_t sectorsPerTrack;
  bool leaveOut;
  bool wide;  // DUP's wide layout or DISKDUPE's wide slots
  bool outOfOrder;
  DiskType expected;
};

// GoogleTest finds this function by the argument's namespace and prints the label in messages
// instead of the raw bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.label; }

// Options that a format lacks are dropped here: outOfOrder matters for DISKDUPE alone, and QCOPY
// takes nothing but leaveOut.
Bytes wrap(const RoundTrip& c, const Bytes& raw) {
  switch (c.wrapper) {
    case Wrapper::Dup: {
      DupOptions o;
      o.leaveOutFilledCylinders = c.leaveOut;
      o.wideTrackLayout = c.wide;
      return testing::writeDupImage(raw, o);
    }
    case Wrapper::Diskdupe: {
      DiskdupeOptions o;
      o.leaveOutFilledTracks = c.leaveOut;
      o.wideSlots = c.wide;
      o.slotsOutOfTrackOrder = c.outOfOrder;
      return testing::writeDiskdupeImage(raw, o);
    }
    case Wrapper::Qcopy: {
      QcopyOptions o;
      o.leaveOutFilledCylinders = c.leaveOut;
      return testing::writeQcopyImage(raw, o);
    }
  }
  return {};
}

std::unique_ptr<FormatHandler> readerFor(Wrapper wrapper) {
  switch (wrapper) {
    case Wrapper::Dup:
      return makeDupReader();
    case Wrapper::Diskdupe:
      return makeDiskdupeReader();
    case Wrapper::Qcopy:
      return makeQcopyReader();
  }
  return nullptr;
}

// The base is already a GoogleTest fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class ReorderedRoundTripTest : public ReorderedReaderTest,
                               public ::testing::WithParamInterface<RoundTrip> {};

// Every sector of the wrapped image reads back as the raw image holds it,
// in runs that cross track and cylinder ends.
TEST_P(ReorderedRoundTripTest, EverySectorReadsBackAsTheRawImageHoldsIt) {
  const RoundTrip& c = GetParam();
  const Bytes raw = rawDiskette(c.media, c.sectorsPerTrack, c.media == 0xFD ? 40 : 80);
  const Bytes wrapped = wrap(c, raw);
  // Proves that the writer really left something out. Otherwise the case could pass without the
  // reader meeting a single filled part.
  if (c.leaveOut) {
    RoundTrip whole = c;
    whole.leaveOut = false;
    EXPECT_LT(wrapped.size(), wrap(whole, raw).size());
  }
  const auto name = writeImage(wrapped);
  auto reader = readerFor(c.wrapper);
  // From here on the steps follow recognition and loading in their order: probe, geometry,
  // capacity, tables, and then the sectors, which rely on the layout filled in before.
  ASSERT_TRUE(reader->probe(ctx, name));
  ASSERT_TRUE(readGeometry(*reader, name));
  ASSERT_EQ(reader->diskType(ctx, name, layout), c.expected);

  ImageTables tables;
  ASSERT_TRUE(reader->loadTables(ctx, name, layout, tables));
  const DiskGeometry& g = layout.geometry;
  ASSERT_EQ(tables.fatBytes, g.sectorsPerFat * kSector);
  EXPECT_TRUE(std::equal(tables.fatCopy.begin(), tables.fatCopy.begin() + tables.fatBytes,
                         raw.begin() + g.reservedSectors * kSector));
  // The root directory follows the reserved sector and both FATs: (2 * 9 + 1) * 512 = 9728.
  const size_t rootStart = (g.fatCount * g.sectorsPerFat + g.reservedSectors) * kSector;
  // A directory entry has 32 bytes, so 16 fit a sector: 224 entries take 14 sectors or 7168 bytes.
  ASSERT_EQ(tables.rootBytes, g.rootEntries / 16 * kSector);
  EXPECT_TRUE(std::equal(tables.rootCopy.begin(), tables.rootCopy.begin() + tables.rootBytes,
                         raw.begin() + static_cast<std::ptrdiff_t>(rootStart)));

  const size_t total = raw.size() / kSector;
  // Seven divides none of the track sizes 9, 15, 18 and 36, so the runs drift against the tracks.
  // With 9 sectors per track the run from 14 to 20 crosses the end of cylinder 0 at 18.
  constexpr uint16_t kRun = 7;
  Bytes dest(kRun * kSector);
  ImageFile file(dos, name);
  for (size_t first = 0; first < total; first += kRun) {
    // The last run may be shorter: 720 sectors make 102 runs of 7 and one of 6.
    const auto count = static_cast<uint16_t>(std::min<size_t>(kRun, total - first));
    ASSERT_TRUE(
        mapped(*reader).readSectors(ctx, layout, file.handle(), static_cast<uint16_t>(first), count, dest))
        << first;
    ASSERT_TRUE(std::equal(dest.begin(), dest.begin() + count * kSector,
                           raw.begin() + static_cast<std::ptrdiff_t>(first * kSector)))
        << "sectors from " << first;
  }
}

// The columns after the track size are leaveOut, wide and outOfOrder. The 720K and 1.2M cases
// share media byte F9h, so the track size is what tells them apart.
const RoundTrip kRoundTrips[] = {
    {"Dup360K", Wrapper::Dup, 0xFD, 9, false, false, false, DiskType::Disk360K},
    {"Dup720K", Wrapper::Dup, 0xF9, 9, true, false, false, DiskType::Disk720K},
    {"Dup1200K", Wrapper::Dup, 0xF9, 15, false, false, false, DiskType::Disk1200K},
    {"Dup1200KWide", Wrapper::Dup, 0xF9, 15, true, true, false, DiskType::Disk1200K},
    {"Dup1440K", Wrapper::Dup, 0xF0, 18, true, false, false, DiskType::Disk1440K},
    {"Diskdupe360K", Wrapper::Diskdupe, 0xFD, 9, false, false, false, DiskType::Disk360K},
    {"Diskdupe720K", Wrapper::Diskdupe, 0xF9, 9, true, false, true, DiskType::Disk720K},
    {"Diskdupe1200K", Wrapper::Diskdupe, 0xF9, 15, true, false, false, DiskType::Disk1200K},
    {"Diskdupe1200KWide", Wrapper::Diskdupe, 0xF9, 15, true, true, true, DiskType::Disk1200K},
    {"Diskdupe1440K", Wrapper::Diskdupe, 0xF0, 18, false, false, true, DiskType::Disk1440K},
    {"Diskdupe2880K", Wrapper::Diskdupe, 0xF0, 36, true, false, true, DiskType::Disk2880K},
    {"Qcopy360K", Wrapper::Qcopy, 0xFD, 9, true, false, false, DiskType::Disk360K},
    {"Qcopy720K", Wrapper::Qcopy, 0xF9, 9, false, false, false, DiskType::Disk720K},
    {"Qcopy1200K", Wrapper::Qcopy, 0xF9, 15, true, false, false, DiskType::Disk1200K},
    {"Qcopy1440K", Wrapper::Qcopy, 0xF0, 18, true, false, false, DiskType::Disk1440K},
    // Media F0h with 36 sectors per track is outside the capacity rule.
    {"Qcopy2880K", Wrapper::Qcopy, 0xF0, 36, false, false, false, DiskType::Unknown},
};

// The labels become part of the test names, so they must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Reordered, ReorderedRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.label); });

// The writers' own promises: what they leave out and where they put slots.
using ReorderedWritersTest = ReorderedReaderTest;

TEST_F(ReorderedWritersTest, LeftOutPartsAreNamedInTheirTables) {
  const Bytes raw = rawDiskette(0xFD, 9, 40);
  DupOptions dup;
  dup.leaveOutFilledCylinders = true;
  const Bytes d = testing::writeDupImage(raw, dup);
  // The entry of cylinder 3 starts at 96 + 24 = 120, with its kind at 122 and its fill at 126.
  // Cylinder 5 is left out in the same way with a fill of zero.
  EXPECT_EQ(d[96 + 3 * 8 + 2], 2);
  EXPECT_EQ(d[96 + 3 * 8 + 6], 0xF6);
  EXPECT_EQ(d[96 + 5 * 8 + 2], 2);
  EXPECT_EQ(d[96 + 5 * 8 + 6], 0x00);
  // Two of the 40 cylinders are missing, and the other 38 keep 18 sectors each behind the header.
  EXPECT_EQ(d.size(), 1536 + 38 * 18 * kSector);

  DiskdupeOptions ddi;
  ddi.leaveOutFilledTracks = true;
  ddi.slotsOutOfTrackOrder = true;
  const Bytes m = testing::writeDiskdupeImage(raw, ddi);
  // Tracks count by side, so cylinder 3 begins at track 6 and cylinder 5 at track 10. A track of
  // F6h needs only a 0, because the reader supplies that value itself; another fill takes a 2 and
  // names its byte in the slot field.
  EXPECT_EQ(m[100 + 6 * 6], 0);   // cylinder 3, head 0: F6h
  EXPECT_EQ(m[100 + 10 * 6], 2);  // cylinder 5, head 0: 00h
  EXPECT_EQ(m[100 + 10 * 6 + 1], 0);
  EXPECT_EQ(m[100 + 1], 1);  // track 0 stays in slot 1
  // Track 1 lies in a later slot than track 2, which proves that the option did change the order.
  EXPECT_GT(m[100 + 6 + 1], m[100 + 2 * 6 + 1]);

  QcopyOptions q;
  q.leaveOutFilledCylinders = true;
  const Bytes c = testing::writeQcopyImage(raw, q);
  EXPECT_EQ(c[3], 0);
  EXPECT_EQ(c[5], 1);  // only F6h cylinders are left out
  // The zero cylinder has to be stored: a map byte has no room for a fill value, and a cylinder
  // left out reads as F6h. That leaves 39 of 40 cylinders.
  EXPECT_EQ(c.size(), 86 + 39 * 18 * kSector);
}

// ------------------------------------------------------- end to end ---

// The program, run on a wrapped image, writes the tree that mcopy extracts
// from the raw image it was made of, and names format and capacity in its
// report line.

struct EndToEnd {
  const char* label;
  Wrapper wrapper;
  int kilobytes;
  bool leaveOut;
  bool wide;
  bool outOfOrder;
  const char* reportTail;  // format and capacity, as the report line ends
};

void PrintTo(const EndToEnd& c, std::ostream* os) { *os << c.label; }

// The extensions match those that the report tails name for the three formats.
const char* imageNameFor(Wrapper wrapper) {
  switch (wrapper) {
    case Wrapper::Dup:
      return "DISK.IMG";
    case Wrapper::Diskdupe:
      return "DISK.DDI";
    case Wrapper::Qcopy:
      return "DISK.BUF";
  }
  return "DISK.IMG";
}

// Free space that the writers could leave out: every other cylinder that
// holds nothing but zero bytes becomes F6h bytes (what a copier's fresh
// buffer holds), the rest stay zero. Neither is part of any file.
void markUnusedCylinders(Bytes& raw, uint16_t sectorsPerTrack) {
  const size_t cylinderBytes = 2 * sectorsPerTrack * kSector;
  // Starts at cylinder 1 and takes the odd ones, so cylinder 0 with the boot sector is not looked
  // at. The bound stops before a cylinder that the image does not hold whole.
  for (size_t c = 1; (c + 1) * cylinderBytes <= raw.size(); c += 2) {
    const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(c * cylinderBytes);
    const auto end = begin + static_cast<std::ptrdiff_t>(cylinderBytes);
    if (std::all_of(begin, end, [](uint8_t b) { return b == 0; })) std::fill(begin, end, 0xF6);
  }
}

// The program's output holds this line, whole.
bool hasLine(const std::string& output, const std::string& line) {
  std::istringstream lines(output);
  for (std::string l; std::getline(lines, l);) {
    // Compares whole lines, so a report that merely begins with the expected text is not accepted.
    // A carriage return before the line end would make a line differ as well.
    if (l == line) return true;
  }
  return false;
}

// Wraps the raw image, runs the program on it in a scratch directory and
// compares its tree with mcopy's extraction of the raw image.
void expandAndCompare(const Bytes& raw, const RoundTrip& how, const std::string& reportTail) {
  testing::TempDir work;
  const auto rawPath = work.path() / "RAW.BIN";
  testing::writeFile(rawPath, raw);
  // The expected tree comes from the unwrapped image, so the wrapping and the program under test
  // have no part in it.
  testing::extractWithMcopy(rawPath, work.path() / "EXPECTED");
  const std::string imageName = imageNameFor(how.wrapper);
  testing::writeFile(work.path() / imageName, wrap(how, raw));

  // The program runs inside the scratch directory with relative names, so the report line contains
  // the bare image name that is compared below.
  const testing::RunResult run = testing::runFlopex({imageName, "OUT"}, work.path());
  // These checks do not stop the function: after a failure the report line and the trees are still
  // compared, which shows how far the program came.
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(hasLine(run.output, "  Image file:   " + imageName + "   --   " + reportTail))
      << run.output;
  EXPECT_TRUE(hasLine(run.output, "  Expand image file success.")) << run.output;
  // DISKVOL.TXT records the label; mcopy has no counterpart.
  EXPECT_EQ(
      testing::compareTrees(work.path() / "EXPECTED", work.path() / "OUT", true, {"DISKVOL.TXT"}),
      "");
}

bool endToEndAvailable() { return testing::fatToolsAvailable() && testing::flopexBinaryExists(); }

class ReorderedEndToEndTest : public ::testing::TestWithParam<EndToEnd> {};

TEST_P(ReorderedEndToEndTest, ExpandsAsMcopyExtractsTheRawImage) {
  if (!endToEndAvailable()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  const EndToEnd& c = GetParam();
  testing::TempDir build;
  // An empty result means that the image could not be built, and the assertion stops the test
  // before anything is wrapped.
  Bytes raw = testing::buildFatImage(testing::standardLayout(c.kilobytes), build.path());
  ASSERT_FALSE(raw.empty());
  if (c.leaveOut)
    markUnusedCylinders(raw,
                        static_cast<uint16_t>(testing::fatGeometry(c.kilobytes)->sectorsPerTrack));
  // Media, track size and capacity are placeholders, since wrap does not read them and the report
  // tail states what is expected.
  const RoundTrip how{c.label,      c.wrapper,        0, 0, c.leaveOut, c.wide,
                      c.outOfOrder, DiskType::Unknown};
  expandAndCompare(raw, how, c.reportTail);
}

// The columns after the kilobytes are leaveOut, wide and outOfOrder. The report tail has to match
// to the last character, spaces included.
const EndToEnd kEndToEnd[] = {
    {"Dup360K", Wrapper::Dup, 360, false, false, false, "DUP(.IMG) file  --  360K disk"},
    {"Dup720K", Wrapper::Dup, 720, true, false, false, "DUP(.IMG) file  --  720K disk"},
    {"Dup1200K", Wrapper::Dup, 1200, false, false, false, "DUP(.IMG) file  --  1.2M disk"},
    {"Dup1200KWide", Wrapper::Dup, 1200, true, true, false, "DUP(.IMG) file  --  1.2M disk"},
    {"Dup1440K", Wrapper::Dup, 1440, true, false, false, "DUP(.IMG) file  --  1.44M disk"},
    {"Diskdupe360K", Wrapper::Diskdupe, 360, true, false, true,
     "DISKDUPE(.DDI) file  --  360K disk"},
    {"Diskdupe720K", Wrapper::Diskdupe, 720, false, false, false,
     "DISKDUPE(.DDI) file  --  720K disk"},
    {"Diskdupe1200K", Wrapper::Diskdupe, 1200, true, false, true,
     "DISKDUPE(.DDI) file  --  1.2M disk"},
    {"Diskdupe1200KWide", Wrapper::Diskdupe, 1200, false, true, true,
     "DISKDUPE(.DDI) file  --  1.2M disk"},
    {"Diskdupe1440K", Wrapper::Diskdupe, 1440, true, false, true,
     "DISKDUPE(.DDI) file  --  1.44M disk"},
    {"Diskdupe2880K", Wrapper::Diskdupe, 2880, true, false, false,
     "DISKDUPE(.DDI) file  --  2.88M disk"},
    {"Qcopy360K", Wrapper::Qcopy, 360, true, false, false, "QCOPY(.BUF) file  --  360K disk"},
    {"Qcopy720K", Wrapper::Qcopy, 720, true, false, false, "QCOPY(.BUF) file  --  720K disk"},
    {"Qcopy1200K", Wrapper::Qcopy, 1200, false, false, false, "QCOPY(.BUF) file  --  1.2M disk"},
    {"Qcopy1440K", Wrapper::Qcopy, 1440, true, false, false, "QCOPY(.BUF) file  --  1.44M disk"},
    // Media F0h with 36 sectors per track is outside the capacity rule.
    {"Qcopy2880K", Wrapper::Qcopy, 2880, true, false, false,
     "QCOPY(.BUF) file  --  not known disk type"},
};

INSTANTIATE_TEST_SUITE_P(Reordered, ReorderedEndToEndTest, ::testing::ValuesIn(kEndToEnd),
                         [](const auto& info) { return std::string(info.param.label); });

// What the report line names for a sample wrapped by a writer.
std::string sampleReportTail(Wrapper wrapper, const Bytes& raw) {
  const auto g = testing::rawImageGeometry(raw);
  DiskType type = DiskType::Unknown;
  std::string format;
  switch (wrapper) {
    case Wrapper::Dup:
      format = "DUP(.IMG) file";
      // The cast relies on DiskType numbering its first four capacities like the DUP type byte: 1
      // for 360K, 2 for 720K, 3 for 1.2M and 4 for 1.44M. Other bytes keep Unknown.
      if (const uint8_t b = testing::dupDiskTypeByte(g); b >= 1 && b <= 4)
        type = static_cast<DiskType>(b);
      break;
    case Wrapper::Diskdupe: {
      format = "DISKDUPE(.DDI) file";
      // DISKDUPE numbers its types differently, with 2 for 1.2M and 3 for 720K, so a table
      // translates them. The byte is used as its index and has to be from 0 to 5.
      constexpr DiskType kByType[] = {DiskType::Unknown,  DiskType::Disk360K,  DiskType::Disk1200K,
                                      DiskType::Disk720K, DiskType::Disk1440K, DiskType::Disk2880K};
      type = kByType[testing::diskdupeTypeByte(g)];
      break;
    }
    case Wrapper::Qcopy: {
      format = "QCOPY(.BUF) file";
      DiskGeometry geometry;
      // The capacity is derived from these two fields of the sample's own boot sector, as no type
      // byte is available for this format.
      geometry.mediaDescriptor = g.mediaDescriptor;
      geometry.sectorsPerTrack = g.sectorsPerTrack;
      type = bootSectorDiskType(geometry);
      break;
    }
  }
  return format + "  --  " + std::string(diskTypeName(type));
}

// Diskettes formatted by other people's tools, the unusual media among
// them, wrapped the same way.
TEST(ReorderedSamplesTest, SamplesExpandAsMcopyExtractsThem) {
  if (!endToEndAvailable()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  const auto dir = testing::samplesDir() / "fat12";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no samples in " << dir;
  std::vector<std::filesystem::path> samples;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // The comparison is by case, so a file ending in .IMG is passed over.
    if (entry.path().extension() == ".img") samples.push_back(entry.path());
  }
  // The order in which a directory is listed is unspecified; sorting makes runs and their messages
  // comparable.
  std::sort(samples.begin(), samples.end());
  for (const auto& sample : samples) {
    const Bytes raw = testing::readFile(sample);
    for (Wrapper wrapper : {Wrapper::Dup, Wrapper::Diskdupe, Wrapper::Qcopy}) {
      // The checks sit in a shared function, so without this trace a failure would not tell which
      // sample and format it belongs to.
      SCOPED_TRACE(sample.filename().string() + " as " + imageNameFor(wrapper));
      // Filled parts are left out and slots shuffled where the format allows it; the wide layouts
      // are not used here.
      const RoundTrip how{
          "sample", wrapper, 0, 0, true, false, wrapper == Wrapper::Diskdupe, DiskType::Unknown};
      expandAndCompare(raw, how, sampleReportTail(wrapper, raw));
    }
  }
}

}  // namespace
}  // namespace flopex
