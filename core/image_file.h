#pragma once
// Scoped access to an image file opened read-only by name, and the small
// read steps that every reader repeats.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/image_files.h"

namespace flopex {

class ImageFile {
 public:
  ImageFile(ImageFiles& files, std::string_view name)
      : files_(files), opened_(files.openRead(name)) {}
  ~ImageFile() { close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool ok() const { return opened_.ok(); }
  Handle handle() const { return opened_.handle; }
  int32_t size() { return files_.fileSize(opened_.handle); }
  // Exactly buffer.size() bytes at the position.
  bool readAt(int32_t position, std::span<uint8_t> buffer) {
    return readExactAt(files_, opened_.handle, position, buffer);
  }
  // What there is from the current position, up to buffer.size(); -1 on error.
  int32_t readUpTo(std::span<uint8_t> buffer) { return files_.readUpTo(opened_.handle, buffer); }
  bool close() {
    if (!opened_.ok()) return true;
    const bool closed = files_.close(opened_.handle);
    opened_.handle = kNoHandle;
    return closed;
  }

  // The same step on a handle the caller holds open.
  static bool readExactAt(ImageFiles& files, Handle file, int32_t position,
                          std::span<uint8_t> buffer) {
    return files.readAt(file, position, buffer);
  }

 private:
  ImageFiles& files_;
  Opened opened_;
};

// Opens the named file, reads exactly buffer.size() bytes at the position
// and closes it again.
inline bool readFileAt(ImageFiles& files, std::string_view name, int32_t position,
                       std::span<uint8_t> buffer) {
  ImageFile file(files, name);
  return file.ok() && file.readAt(position, buffer);
}

}  // namespace flopex
