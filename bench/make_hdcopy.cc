// Wraps a raw 1.44M (or other) diskette image as an HD-COPY 1.7x file with
// the test-side writer, so that the benchmark can time the same diskette
// through the compressed reader.
//
//   make_hdcopy RAW OUT

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/compressed_writers.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_hdcopy RAW OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Sectors per track sit at boot-sector offset 24 (16 bits, little-endian).
  if (raw.size() < 512 || raw.size() % 512 != 0) {
    std::fprintf(stderr, "make_hdcopy: %s is no raw diskette image\n", argv[1]);
    return 1;
  }
  const unsigned sectorsPerTrack = raw[24] | (raw[25] << 8);
  if (sectorsPerTrack == 0 || sectorsPerTrack > 255) {
    std::fprintf(stderr, "make_hdcopy: %s has no usable sectors per track\n", argv[1]);
    return 1;
  }
  const flopex::testing::Bytes file = flopex::testing::writeHdCopy(
      raw, flopex::testing::HdCopyVersion::V17x, static_cast<uint8_t>(sectorsPerTrack));
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
