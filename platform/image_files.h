#pragma once
// The host seam the image readers need: files read by DOS path (images,
// tests of existence), never written.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos_types.h"

namespace flopex {

class ImageFiles {
 public:
  virtual ~ImageFiles() = default;
  // Only regular files and block devices open; opening never blocks.
  virtual Opened openRead(std::string_view path) = 0;
  // Reads exactly buffer.size() bytes; a short read is a failure.
  virtual bool read(Handle file, std::span<uint8_t> buffer) = 0;
  // Reads what there is, up to buffer.size(); -1 on an error.
  virtual int32_t readUpTo(Handle file, std::span<uint8_t> buffer) = 0;
  virtual bool seek(Handle file, int32_t position) = 0;
  // Exactly buffer.size() bytes at a position; where the file position is
  // afterwards is not said, so sequential reads start with a seek.
  virtual bool readAt(Handle file, int32_t position, std::span<uint8_t> buffer) {
    return position >= 0 && seek(file, position) && read(file, buffer);
  }
  // File length in bytes, or -1.
  virtual int32_t fileSize(Handle file) = 0;
  virtual bool close(Handle file) = 0;
};

}  // namespace flopex
