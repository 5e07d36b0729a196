/*
 * Runs the automatic boot-sector search and the reader told its header size over images on an
 * in-memory disk. Each test hands a format an ImageFile, an OpenRequest and an earlier layout, and
 * tells success by whether the result is a PlainImage. A failed open still gives an image object,
 * which keeps the layout passed in.
 */
#include "formats/boot_sector_search.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/memory_host.h"
#include "tests/support/compressed_writers.h"

namespace flopex {
namespace {

using testing::Bytes;

constexpr const char* kImage = "C:\\ODD.DAT";

// A 720K diskette behind a header of junk that holds no EBh ?? 90h.
Bytes behindHeader(size_t headerBytes) {
  Bytes file(headerBytes, 0x11);
  const Bytes disk = testing::syntheticDisk(testing::kShape720K);
  file.insert(file.end(), disk.begin(), disk.end());
  return file;
}

TEST(BootSectorSearchTest, ReadGeometrySearchesWithoutAProbeBefore) {
  MemoryHost dos;
  dos.addFile(kImage, behindHeader(300));
  ImageLayout previous;
  // 300 is no multiple of 512, so the search has to find a boot sector off the sector grid.
  previous.bootSectorOffset = 77;  // left by an earlier image
  // As a forced /F14 opens it: no probe runs.
  const auto image = autoSearchFormat().open(ImageFile(dos, kImage), OpenRequest{14, 0}, previous);
  ASSERT_NE(dynamic_cast<PlainImage*>(image.get()), nullptr);
  EXPECT_EQ(image->layout().bootSectorOffset, 300);
  EXPECT_EQ(image->layout().geometry.sectorsPerTrack, 9);
  EXPECT_EQ(image->diskType(), DiskType::Disk720K);
}

TEST(BootSectorSearchTest, AFileWithoutABootSectorHasNoLayout) {
  MemoryHost dos;
  dos.addFile(kImage, Bytes(4096, 0x11));
  ImageLayout previous;
  previous.geometry.sectorsPerTrack = 15;  // left by an earlier image
  ImageFile file(dos, kImage);
  EXPECT_FALSE(autoSearchFormat().probe(file));
  const auto image = autoSearchFormat().open(std::move(file), OpenRequest{14, 0}, previous);
  // The 15 sectors per track handed in must come back unchanged, since nothing was found to
  // replace them.
  EXPECT_EQ(dynamic_cast<PlainImage*>(image.get()), nullptr);
  EXPECT_EQ(image->layout().geometry.sectorsPerTrack, 15);
}

TEST(BootSectorSearchTest, HeadSizeReaderReadsBehindTheGivenHeader) {
  MemoryHost dos;
  dos.addFile(kImage, behindHeader(512));
  ImageFile file(dos, kImage);
  // The probe refuses the same file that opens below with 512 in the request.
  EXPECT_FALSE(selectHeadFormat().probe(file));
  const auto image =
      selectHeadFormat().open(std::move(file), OpenRequest{15, 512}, ImageLayout{});
  ASSERT_NE(dynamic_cast<PlainImage*>(image.get()), nullptr);
  EXPECT_EQ(image->layout().bootSectorOffset, 512);
  EXPECT_EQ(image->layout().geometry.sectorsPerTrack, 9);
}

}  // namespace
}  // namespace flopex
