#pragma once
// Scoped access to an image file opened read-only by name, and the small
// read steps that every reader repeats.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos_services.h"

namespace flopex {

class ImageFile {
 public:
  ImageFile(DosServices& dos, std::string_view name) : dos_(dos), opened_(dos.openRead(name)) {}
  ~ImageFile() { close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool ok() const { return opened_.ok(); }
  Handle handle() const { return opened_.handle; }
  int32_t size() { return dos_.fileSize(opened_.handle); }
  // Exactly buffer.size() bytes at the position.
  bool readAt(int32_t position, std::span<uint8_t> buffer) {
    return readExactAt(dos_, opened_.handle, position, buffer);
  }
  // What there is from the current position, up to buffer.size(); -1 on error.
  int32_t readUpTo(std::span<uint8_t> buffer) { return dos_.readUpTo(opened_.handle, buffer); }
  bool close() {
    if (!opened_.ok()) return true;
    const bool closed = dos_.close(opened_.handle);
    opened_.handle = kNoHandle;
    return closed;
  }

  // The same step on a handle the caller holds open.
  static bool readExactAt(DosServices& dos, Handle file, int32_t position,
                          std::span<uint8_t> buffer) {
    return dos.readAt(file, position, buffer);
  }

 private:
  DosServices& dos_;
  Opened opened_;
};

// Opens the named file, reads exactly buffer.size() bytes at the position
// and closes it again.
inline bool readFileAt(DosServices& dos, std::string_view name, int32_t position,
                       std::span<uint8_t> buffer) {
  ImageFile file(dos, name);
  return file.ok() && file.readAt(position, buffer);
}

// Is the file longer than the header (signed 32-bit comparison)?
inline bool fileLongerThan(DosServices& dos, std::string_view name, int32_t headerBytes) {
  ImageFile file(dos, name);
  return file.ok() && file.size() > headerBytes;
}

}  // namespace flopex
