// The reordered formats written by the test writers: read back sector by
// sector in every layout the writers make, and expanded by the built
// program and compared with mcopy's extraction of the raw diskette.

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
#include "core/image_format.h"
#include "core/image_file.h"
#include "formats/diskdupe_format.h"
#include "formats/dup_format.h"
#include "formats/qcopy_format.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix/posix_host.h"
#include "tests/support/capacity_names.h"
#include "tests/support/fat_image.h"
#include "tests/support/reordered_fixture.h"
#include "tests/support/reordered_writers.h"
#include "tests/support/run_flopex.h"
#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

using namespace flopex::testing;  // NOLINT: the fixture and its helpers

// ------------------------------------------- written images, read back ---

// A raw diskette of the capacity: the boot sector, then sectors that each
// carry their number; cylinder 3 is all F6h and cylinder 5 all 00h, so that
// the writers can leave them out.
Bytes rawDiskette(uint8_t media, uint16_t sectorsPerTrack, uint16_t cylinders) {
  BootFields f = bootFor(media, sectorsPerTrack);
  f.totalSectors = static_cast<uint16_t>(sectorsPerTrack * 2 * cylinders);
  const size_t cylinderBytes = 2 * sectorsPerTrack * kSector;
  Bytes raw(f.totalSectors * kSector, 0);
  for (size_t s = 0; s < f.totalSectors; ++s) {
    for (size_t j = 0; j < kSector; ++j) raw[s * kSector + j] = static_cast<uint8_t>(s * 7 + j);
    put16(raw, s * kSector, static_cast<uint16_t>(s));
  }
  std::fill_n(raw.begin() + 3 * cylinderBytes, cylinderBytes, 0xF6);
  std::fill_n(raw.begin() + 5 * cylinderBytes, cylinderBytes, 0x00);
  place(raw, 0, bootSector(f));
  return raw;
}

enum class Wrapper { Dup, Diskdupe, Qcopy };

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

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.label; }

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

const ImageFormat& formatFor(Wrapper wrapper) {
  switch (wrapper) {
    case Wrapper::Dup:
      return dupFormat();
    case Wrapper::Diskdupe:
      return diskdupeFormat();
    case Wrapper::Qcopy:
      break;
  }
  return qcopyFormat();
}

class ReorderedRoundTripTest : public ReorderedReaderTest,
                               public ::testing::WithParamInterface<RoundTrip> {};

// Every sector of the wrapped image reads back as the raw image holds it,
// in runs that cross track and cylinder ends.
TEST_P(ReorderedRoundTripTest, EverySectorReadsBackAsTheRawImageHoldsIt) {
  const RoundTrip& c = GetParam();
  const Bytes raw = rawDiskette(c.media, c.sectorsPerTrack, c.media == 0xFD ? 40 : 80);
  const Bytes wrapped = wrap(c, raw);
  if (c.leaveOut) {
    RoundTrip whole = c;
    whole.leaveOut = false;
    EXPECT_LT(wrapped.size(), wrap(whole, raw).size());
  }
  const auto name = writeImage(wrapped);
  const ImageFormat& reader = formatFor(c.wrapper);
  ASSERT_TRUE(probe(reader, name));
  ASSERT_TRUE(readGeometry(reader, name));
  ASSERT_EQ(image->diskType(), c.expected);

  ImageTables tables;
  ASSERT_TRUE(loadTables(tables));
  const DiskGeometry& g = layout.geometry;
  ASSERT_EQ(tables.fatBytes, g.sectorsPerFat * kSector);
  EXPECT_TRUE(std::equal(tables.fatCopy.begin(), tables.fatCopy.begin() + tables.fatBytes,
                         raw.begin() + g.reservedSectors * kSector));
  const size_t rootStart = (g.fatCount * g.sectorsPerFat + g.reservedSectors) * kSector;
  ASSERT_EQ(tables.rootBytes, g.rootEntries / 16 * kSector);
  EXPECT_TRUE(std::equal(tables.rootCopy.begin(), tables.rootCopy.begin() + tables.rootBytes,
                         raw.begin() + static_cast<std::ptrdiff_t>(rootStart)));

  const size_t total = raw.size() / kSector;
  constexpr uint16_t kRun = 7;
  Bytes dest(kRun * kSector);
  std::vector<SectorSoundness> soundness(kRun);
  for (size_t first = 0; first < total; first += kRun) {
    const auto count = static_cast<uint16_t>(std::min<size_t>(kRun, total - first));
    ASSERT_TRUE(readSectors(static_cast<uint16_t>(first), count, dest)) << first;
    ASSERT_TRUE(std::equal(dest.begin(), dest.begin() + count * kSector,
                           raw.begin() + static_cast<std::ptrdiff_t>(first * kSector)))
        << "sectors from " << first;
    // The plain image's sectors, as /R writes them, are the same.
    ASSERT_TRUE(image->readSectors(static_cast<uint32_t>(first),
                                   std::span(dest).first(count * kSector),
                                   std::span(soundness).first(count)))
        << first;
    ASSERT_TRUE(std::equal(dest.begin(), dest.begin() + count * kSector,
                           raw.begin() + static_cast<std::ptrdiff_t>(first * kSector)))
        << "sectors from " << first;
  }
}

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
    // Media F0h with 36 sectors per track, as DOS FORMAT writes a 2.88M diskette.
    {"Qcopy2880K", Wrapper::Qcopy, 0xF0, 36, false, false, false, DiskType::Disk2880K},
};

INSTANTIATE_TEST_SUITE_P(Reordered, ReorderedRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.label); });

// The writers' own promises: what they leave out and where they put slots.
using ReorderedWritersTest = ReorderedReaderTest;

TEST_F(ReorderedWritersTest, LeftOutPartsAreNamedInTheirTables) {
  const Bytes raw = rawDiskette(0xFD, 9, 40);
  DupOptions dup;
  dup.leaveOutFilledCylinders = true;
  const Bytes d = testing::writeDupImage(raw, dup);
  EXPECT_EQ(d[96 + 3 * 8 + 2], 2);
  EXPECT_EQ(d[96 + 3 * 8 + 6], 0xF6);
  EXPECT_EQ(d[96 + 5 * 8 + 2], 2);
  EXPECT_EQ(d[96 + 5 * 8 + 6], 0x00);
  EXPECT_EQ(d.size(), 1536 + 38 * 18 * kSector);

  DiskdupeOptions ddi;
  ddi.leaveOutFilledTracks = true;
  ddi.slotsOutOfTrackOrder = true;
  const Bytes m = testing::writeDiskdupeImage(raw, ddi);
  EXPECT_EQ(m[100 + 6 * 6], 0);   // cylinder 3, head 0: F6h
  EXPECT_EQ(m[100 + 10 * 6], 2);  // cylinder 5, head 0: 00h
  EXPECT_EQ(m[100 + 10 * 6 + 1], 0);
  EXPECT_EQ(m[100 + 1], 1);  // track 0 stays in slot 1
  EXPECT_GT(m[100 + 6 + 1], m[100 + 2 * 6 + 1]);

  QcopyOptions q;
  q.leaveOutFilledCylinders = true;
  const Bytes c = testing::writeQcopyImage(raw, q);
  EXPECT_EQ(c[3], 0);
  EXPECT_EQ(c[5], 1);  // only F6h cylinders are left out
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
  for (size_t c = 1; (c + 1) * cylinderBytes <= raw.size(); c += 2) {
    const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(c * cylinderBytes);
    const auto end = begin + static_cast<std::ptrdiff_t>(cylinderBytes);
    if (std::all_of(begin, end, [](uint8_t b) { return b == 0; })) std::fill(begin, end, 0xF6);
  }
}

// The program's output holds this line, whole.
// Wraps the raw image, runs the program on it in a scratch directory and
// compares its tree with mcopy's extraction of the raw image.
void expandAndCompare(const Bytes& raw, const RoundTrip& how, const std::string& reportTail) {
  testing::TempDir work;
  const auto rawPath = work.path() / "RAW.BIN";
  testing::writeFile(rawPath, raw);
  testing::extractWithMcopy(rawPath, work.path() / "EXPECTED");
  const std::string imageName = imageNameFor(how.wrapper);
  testing::writeFile(work.path() / imageName, wrap(how, raw));

  const testing::RunResult run = testing::runFlopex({imageName, "OUT"}, work.path());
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
  Bytes raw = testing::buildFatImage(testing::standardLayout(c.kilobytes), build.path());
  ASSERT_FALSE(raw.empty());
  if (c.leaveOut)
    markUnusedCylinders(raw,
                        static_cast<uint16_t>(testing::fatGeometry(c.kilobytes)->sectorsPerTrack));
  const RoundTrip how{c.label,      c.wrapper,        0, 0, c.leaveOut, c.wide,
                      c.outOfOrder, DiskType::Unknown};
  expandAndCompare(raw, how, c.reportTail);
}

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
    // Media F0h with 36 sectors per track, as DOS FORMAT writes it.
    {"Qcopy2880K", Wrapper::Qcopy, 2880, true, false, false, "QCOPY(.BUF) file  --  2.88M disk"},
};

INSTANTIATE_TEST_SUITE_P(Reordered, ReorderedEndToEndTest, ::testing::ValuesIn(kEndToEnd),
                         [](const auto& info) { return std::string(info.param.label); });

// What the report line names for a sample wrapped by a writer.
std::string sampleReportTail(Wrapper wrapper, const Bytes& raw) {
  const auto g = testing::rawImageGeometry(raw);
  // The capacities of the DUP and DISKDUPE type bytes.
  static const char* const kDupType[] = {"not known disk type", "360K disk", "720K disk",
                                         "1.2M disk", "1.44M disk"};
  static const char* const kDiskdupeType[] = {"not known disk type", "360K disk", "1.2M disk",
                                              "720K disk", "1.44M disk", "2.88M disk"};
  switch (wrapper) {
    case Wrapper::Dup: {
      const uint8_t b = testing::dupDiskTypeByte(g);
      return std::string("DUP(.IMG) file  --  ") + kDupType[b >= 1 && b <= 4 ? b : 0];
    }
    case Wrapper::Diskdupe:
      return std::string("DISKDUPE(.DDI) file  --  ") + kDiskdupeType[testing::diskdupeTypeByte(g)];
    case Wrapper::Qcopy:
      return "QCOPY(.BUF) file  --  " + testing::expectedCapacityName(g.mediaDescriptor, g.sectorsPerTrack);
  }
  return "";
}

// Diskettes formatted by other people's tools, the unusual media among
// them, wrapped the same way.
TEST(ReorderedSamplesTest, SamplesExpandAsMcopyExtractsThem) {
  if (!endToEndAvailable()) GTEST_SKIP() << "needs mkfs.fat, mtools and the flopex binary";
  const auto dir = testing::samplesDir() / "fat12";
  if (const std::string missing = testing::missingSample(dir); !missing.empty()) GTEST_SKIP() << missing;
  std::vector<std::filesystem::path> samples;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".img") samples.push_back(entry.path());
  }
  std::sort(samples.begin(), samples.end());
  for (const auto& sample : samples) {
    const Bytes raw = testing::readFile(sample);
    for (Wrapper wrapper : {Wrapper::Dup, Wrapper::Diskdupe, Wrapper::Qcopy}) {
      SCOPED_TRACE(sample.filename().string() + " as " + imageNameFor(wrapper));
      const RoundTrip how{
          "sample", wrapper, 0, 0, true, false, wrapper == Wrapper::Diskdupe, DiskType::Unknown};
      expandAndCompare(raw, how, sampleReportTail(wrapper, raw));
    }
  }
}

}  // namespace
}  // namespace flopex
