#include "formats/boot_sector_search.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_services.h"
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
  MemoryDosServices dos;
  dos.addFile(kImage, behindHeader(300));
  ReaderContext context{dos};
  ImageLayout layout;
  layout.bootSectorOffset = 77;   // left by an earlier image
  BootSectorSearchReader reader;  // as a forced /F14 uses it: no probe runs
  ASSERT_TRUE(reader.readGeometry(context, kImage, layout));
  EXPECT_EQ(layout.bootSectorOffset, 300);
  EXPECT_EQ(layout.geometry.sectorsPerTrack, 9);
  EXPECT_EQ(reader.diskType(context, kImage, layout), DiskType::Disk720K);
}

TEST(BootSectorSearchTest, AFileWithoutABootSectorHasNoLayout) {
  MemoryDosServices dos;
  dos.addFile(kImage, Bytes(4096, 0x11));
  ReaderContext context{dos};
  ImageLayout layout;
  layout.geometry.sectorsPerTrack = 15;  // left by an earlier image
  BootSectorSearchReader reader;
  EXPECT_FALSE(reader.probe(context, kImage));
  EXPECT_FALSE(reader.readGeometry(context, kImage, layout));
  EXPECT_EQ(layout.geometry.sectorsPerTrack, 15);
}

TEST(BootSectorSearchTest, HeadSizeReaderReadsBehindTheGivenHeader) {
  MemoryDosServices dos;
  dos.addFile(kImage, behindHeader(512));
  ReaderContext context{dos, 512};
  ImageLayout layout;
  HeadSizeReader reader;
  EXPECT_FALSE(reader.probe(context, kImage));
  ASSERT_TRUE(reader.readGeometry(context, kImage, layout));
  EXPECT_EQ(layout.bootSectorOffset, 512);
  EXPECT_EQ(layout.geometry.sectorsPerTrack, 9);
}

}  // namespace
}  // namespace flopex
