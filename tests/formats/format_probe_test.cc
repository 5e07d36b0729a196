// The probes of the formats with a signature and a header of fixed length,
// as the format table makes their readers: a file is accepted when it
// starts with the signature and is longer than the header, and refused
// when it is not longer, when one signature byte differs, or when it does
// not open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/format_registry.h"
#include "formats/format_table.h"
#include "tests/fakes/memory_host.h"

namespace flopex {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_view_literals;

constexpr const char* kImage = "C:\\DISK.IMG";

struct ProbeCase {
  FormatCode code;
  size_t headerBytes;      // the file must be longer than this
  std::string_view start;  // the signature the file starts with
  size_t alterAt;          // a signature byte that another value spoils
  uint8_t alteredTo;
};

Bytes fileOf(const ProbeCase& c, size_t length) {
  Bytes file(length, 0);
  for (size_t i = 0; i < c.start.size() && i < length; ++i)
    file[i] = static_cast<uint8_t>(c.start[i]);
  return file;
}

TEST(FormatProbeTest, SignatureAndAFileLongerThanTheHeader) {
  const ProbeCase cases[] = {
      {1, 1536, "Image file of a diskette by THE DUPLICATOR"sv, 41, 'r'},
      {3, 184, "\xFF\x18"sv, 1, 0x19},
      {4, 86, "\0"sv, 0, 2},  // a cylinder map of 0s and 1s only
      {5, 133, "CQ"sv, 1, 'R'},
      {8, 512, "Use DISKIMAG <file> <d:> to make floppy\x1A\0                      \0"sv, 63, ' '},
      {9, 72, "DISKH"sv, 4, 'h'},
      {10, 46, "SAB"sv, 0, 'T'},
      {11, 512, "Use DUPDISK <file> <d:> to make floppy\x1A"sv, 38, 0x1B},
      {12, 1024,
       "\x1A"
       "COPYEZ 2.2"sv,
       0, 0x1B},
      {13, 1, "\x04\xEB\x7F\x90"sv, 0, 5},  // a first byte of at most 4, then a boot jump
  };
  FormatRegistry registry(formatTable());
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(registry.formatName(c.code));
    const ImageFormat& reader = registry.format(c.code);
    const auto probes = [&](const Bytes& file) {
      MemoryHost dos;
      dos.addFile(kImage, file);
      ImageFile image(dos, kImage);
      return reader.probe(image);
    };
    const size_t shortest = std::max(c.headerBytes + 1, c.start.size());
    EXPECT_TRUE(probes(fileOf(c, shortest)));
    EXPECT_TRUE(probes(fileOf(c, shortest + 4096)));
    if (c.headerBytes >= c.start.size()) {
      EXPECT_FALSE(probes(fileOf(c, c.headerBytes)));
    }
    Bytes spoilt = fileOf(c, shortest);
    spoilt[c.alterAt] = c.alteredTo;
    EXPECT_FALSE(probes(spoilt));
    MemoryHost empty;
    ImageFile nothing(empty, kImage);
    EXPECT_FALSE(reader.probe(nothing));
  }
}

}  // namespace
}  // namespace flopex
