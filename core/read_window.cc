#include "core/read_window.h"

#include <algorithm>

namespace flopex {

// Does the window hold every byte of the read at the position?
bool ReadWindow::holds(int32_t position, size_t count) const {
  return used_ && position >= start_ &&
         position - start_ + static_cast<int64_t>(count) <= static_cast<int64_t>(held_);
}

// Does the position lie in a window that could not be read whole? The file
// ends inside it or the read failed, and a new window at the position
// would meet the same end or the same fault.
bool ReadWindow::fellShort(int32_t position) const {
  return used_ && held_ < size_ && position >= start_ &&
         position - start_ < static_cast<int64_t>(size_);
}

// Reads the window that starts at the position, or the part of it up to
// the end of the file; the window holds nothing when that read fails.
void ReadWindow::fill(ImageFile& file, int32_t position) {
  if (!used_) {
    used_ = true;
    fileBytes_ = file.size();
  }
  bytes_.resize(size_);
  start_ = position;
  held_ = 0;
  auto length = static_cast<int64_t>(size_);
  if (fileBytes_ >= 0) length = std::min(length, fileBytes_ - position);
  if (length <= 0) return;
  const auto part = std::span(bytes_).first(static_cast<size_t>(length));
  if (file.readAt(position, part)) held_ = part.size();
}

bool ReadWindow::copy(ImageFile& file, int32_t position, std::span<uint8_t> out) {
  // A negative position fails to seek; an empty read or one larger than
  // the window gains nothing from it.
  if (position < 0 || out.empty() || out.size() > size_) return false;
  if (!holds(position, out.size())) {
    if (fellShort(position)) return false;
    fill(file, position);
    if (!holds(position, out.size())) return false;
  }
  const auto from = static_cast<std::ptrdiff_t>(position - start_);
  std::copy_n(bytes_.begin() + from, out.size(), out.begin());
  return true;
}

}  // namespace flopex
