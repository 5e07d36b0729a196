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
      : files_(&files), opened_(files.openRead(name)) {}
  ~ImageFile() { close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  // The open file moves with its owner, as recognition hands it to the image.
  ImageFile(ImageFile&& other) noexcept : files_(other.files_), opened_(other.opened_) {
    other.opened_.handle = kNoHandle;
  }
  ImageFile& operator=(ImageFile&&) = delete;

  bool ok() const { return opened_.ok(); }
  Handle handle() const { return opened_.handle; }
  ImageFiles& files() const { return *files_; }
  int32_t size() { return files_->fileSize(opened_.handle); }
  // Exactly buffer.size() bytes at the position.
  bool readAt(int32_t position, std::span<uint8_t> buffer) {
    return files_->readAt(opened_.handle, position, buffer);
  }
  // What there is from the current position, up to buffer.size(), in one
  // host call; -1 on error. The host may answer with fewer bytes than
  // there are.
  int32_t readUpTo(std::span<uint8_t> buffer) { return files_->readUpTo(opened_.handle, buffer); }
  // The same, asking again until the buffer is full or the file ends.
  int32_t readAllUpTo(std::span<uint8_t> buffer) {
    size_t done = 0;
    while (done < buffer.size()) {
      const int32_t got = files_->readUpTo(opened_.handle, buffer.subspan(done));
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<int32_t>(done);
  }
  bool seek(int32_t position) { return files_->seek(opened_.handle, position); }
  bool close() {
    if (!opened_.ok()) return true;
    const bool closed = files_->close(opened_.handle);
    opened_.handle = kNoHandle;
    return closed;
  }

 private:
  ImageFiles* files_;
  Opened opened_;
};

}  // namespace flopex
