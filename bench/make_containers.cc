// Wraps a raw 360K diskette image as an advanced (LZHUF) TeleDisk file and
// as an ImageDisk file with the test-side writers, so that the benchmark
// can time the same diskette through both container readers.
//
//   make_containers RAW OUT.TD0 OUT.IMD

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/container_writers.h"

namespace {

bool writeBytes(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_containers RAW OUT.TD0 OUT.IMD\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw.size() != 368640) {
    std::fprintf(stderr, "make_containers: %s is no 360K diskette image\n", argv[1]);
    return 1;
  }
  using namespace flopex::testing;
  // Interleaved as TeleDisk finds many 360K diskettes, with a comment.
  TrackSplit split;
  split.sectorOrder = {1, 6, 2, 7, 3, 8, 4, 9, 5};
  TeleDiskRecipe teleDisk;
  teleDisk.compression = TeleDiskCompression::Lzhuf;
  teleDisk.comment = "FLOPEX benchmark diskette";
  teleDisk.tracks = splitIntoTracks(raw, split);
  split.recordType = 2;
  ImageDiskRecipe imageDisk;
  imageDisk.tracks = splitIntoTracks(raw, split);
  return writeBytes(argv[2], writeTeleDisk(teleDisk)) && writeBytes(argv[3], writeImageDisk(imageDisk)) ? 0 : 1;
}
