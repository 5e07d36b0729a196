// The built program on compressed images: its tree against mcopy's
// extraction of the raw diskette, on written images and on samples.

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
#include "core/image_format.h"
#include "core/image_file.h"
#include "core/image_tables.h"
#include "formats/copyqm_blocks.h"
#include "formats/copyqm_format.h"
#include "formats/hdcopy_format.h"
#include "formats/hdcopy_record.h"
#include "formats/sector_mapped_reader.h"
#include "platform/posix/posix_host.h"
#include "tests/support/capacity_names.h"
#include "tests/support/compressed_fixture.h"
#include "tests/support/compressed_writers.h"
#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/samples.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex {
namespace {

using namespace flopex::testing;  // NOLINT: the fixture and its helpers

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

uint8_t sectorsPerTrackOf(const Bytes& raw) { return raw.at(24); }

// Sides of the data area that hold nothing but zeros become F6h, as sides a
// copier never stored read; the writers then leave them out (HD-COPY) or
// end the stored cylinders before them (COPYQM). The FAT and root
// directory keep their bytes. Answers the cylinders up to the last one
// that still holds data.
size_t markUnusedSides(Bytes& raw) {
  const size_t sideBytes = sectorsPerTrackOf(raw) * kSector;
  const size_t firstData =
      (raw.at(22) * 2u + raw.at(14) + (raw.at(17) | raw.at(18) << 8) / 16u) * kSector;
  size_t usedCylinders = 0;
  for (size_t side = 0; side < raw.size() / sideBytes; ++side) {
    const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(side * sideBytes);
    const auto end = begin + static_cast<std::ptrdiff_t>(sideBytes);
    if (side * sideBytes >= firstData &&
        std::all_of(begin, end, [](uint8_t b) { return b == 0; })) {
      std::fill(begin, end, kFiller);
    } else {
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
    ADD_FAILURE() << "dsktrans failed:\n" << result.output;
    return std::nullopt;
  }
  return testing::readFile(out);
}

std::optional<WrappedImage> wrapImage(Wrapper wrapper, const Bytes& raw, size_t usedCylinders,
                                      const std::filesystem::path& work) {
  const uint8_t sectorsPerTrack = sectorsPerTrackOf(raw);
  const std::string copyqmTail =
      "COPYQM(.IMG) file  --  " + testing::expectedCapacityName(raw.at(21), sectorsPerTrack);
  CopyqmOptions options;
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

// Wraps the raw image, runs the program on the file and compares the tree
// it writes with mcopy's extraction of the raw image.
void expandAndCompare(Wrapper wrapper, const Bytes& raw, size_t usedCylinders) {
  SCOPED_TRACE(wrapperName(wrapper));
  testing::TempDir work;
  const auto rawPath = work.path() / "RAW.BIN";
  testing::writeFile(rawPath, raw);
  testing::extractWithMcopy(rawPath, work.path() / "EXPECTED");
  const auto wrapped = wrapImage(wrapper, raw, usedCylinders, work.path());
  ASSERT_TRUE(wrapped);
  testing::writeFile(work.path() / "DISK.IMG", wrapped->file);

  std::vector<std::string> args{"DISK.IMG", "OUT"};
  args.insert(args.end(), wrapped->options.begin(), wrapped->options.end());
  const testing::RunResult run = testing::runFlopex(args, work.path());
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

class CompressedEndToEndTest : public ::testing::TestWithParam<int> {};

TEST_P(CompressedEndToEndTest, ExpandsAsMcopyExtractsTheRawImage) {
  if (!endToEndAvailable())
    GTEST_SKIP() << "needs mkfs.fat, mtools, dsktrans and the flopex binary";
  testing::TempDir build;
  Bytes raw = testing::buildFatImage(testing::standardLayout(GetParam()), build.path());
  ASSERT_FALSE(raw.empty());
  const size_t usedCylinders = markUnusedSides(raw);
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
  if (const std::string missing = testing::missingSample(dir); !missing.empty()) GTEST_SKIP() << missing;
  std::vector<std::filesystem::path> samples;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".img") samples.push_back(entry.path());
  }
  std::sort(samples.begin(), samples.end());
  ASSERT_FALSE(samples.empty()) << "no .img in " << dir;
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    const Bytes raw = testing::readFile(sample);
    ASSERT_GE(raw.size(), kSector);
    const size_t cylinders = raw.size() / (2 * sectorsPerTrackOf(raw) * kSector);
    for (const Wrapper wrapper : kWrappers) expandAndCompare(wrapper, raw, cylinders);
  }
}

}  // namespace
}  // namespace flopex
