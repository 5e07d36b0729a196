#pragma once
// What the fuzz targets share: a broken promise aborts, so that libFuzzer
// keeps the input that broke it, and images go onto an in-memory disk so
// that no host file is read or written.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fakes/memory_host.h"

namespace flopex::fuzz {

[[noreturn]] inline void promiseBroken(const std::string& what) {
  std::fprintf(stderr, "\n*** promise broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, const std::string& what) {
  if (!holds) promiseBroken(what);
}

inline constexpr const char* kImageName = "DISK.IMG";

// A disk whose current directory C:\ holds the image.
inline void putImage(MemoryHost& dos, const uint8_t* data, size_t size) {
  dos.addFile(kImageName, std::vector<uint8_t>(data, data + size));
}

}  // namespace flopex::fuzz
