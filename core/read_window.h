#pragma once
// The one buffered reader of image files: a stretch of the file read in
// one host call, from which every read that lies wholly inside it is
// copied. A read it cannot serve is read exactly, as a lone read always
// was, so a stretch spoilt by a bad sector fails alone and one that the end
// of the file cuts off fails as before. A window belongs to one image and
// holds bytes of its one open file only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/image_file.h"

namespace flopex {

class ReadWindow {
 public:
  explicit ReadWindow(size_t bytes) : size_(bytes) {}

  // Exactly out.size() bytes at the position: from the window where it
  // holds them or a new window at the position can, else read exactly.
  bool read(ImageFile& file, int32_t position, std::span<uint8_t> out) {
    return copy(file, position, out) || file.readAt(position, out);
  }

  // Bytes held from the window's start on (for tests).
  size_t held() const { return held_; }

 private:
  // Copies the read out of the window, reading a new window first where
  // that can help; false when the window cannot serve it.
  bool copy(ImageFile& file, int32_t position, std::span<uint8_t> out);
  bool holds(int32_t position, size_t count) const;
  bool fellShort(int32_t position) const;
  void fill(ImageFile& file, int32_t position);

  size_t size_;
  std::vector<uint8_t> bytes_;  // size_ long once the first window is read
  bool used_ = false;           // a window has been read
  int64_t fileBytes_ = -1;      // the file's length, asked once; -1: unknown
  int64_t start_ = 0;           // file position of bytes_[0]
  // Bytes read from start_ on: all of the window, fewer where the file ends
  // inside it, 0 where the read failed.
  size_t held_ = 0;
};

}  // namespace flopex
