#pragma once
// The one way byte layouts are read: a bounds-checked little-endian view.
// An access outside the view is a fault of the program, not of the image,
// so it throws; readers test has() before they read what an image may lack.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace flopex {

class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  bool has(size_t offset, size_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  uint8_t u8(size_t offset) const {
    check(offset, 1);
    return bytes_[offset];
  }
  uint16_t u16(size_t offset) const {
    check(offset, 2);
    return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  int16_t s16(size_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u32(size_t offset) const {
    check(offset, 4);
    return static_cast<uint32_t>(bytes_[offset]) | (static_cast<uint32_t>(bytes_[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes_[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes_[offset + 3]) << 24);
  }
  ByteView sub(size_t offset, size_t count) const {
    check(offset, count);
    return ByteView(bytes_.subspan(offset, count));
  }
  std::span<const uint8_t> span() const { return bytes_; }

 private:
  void check(size_t offset, size_t count) const {
    if (!has(offset, count)) throw std::out_of_range("byte view read out of range");
  }

  std::span<const uint8_t> bytes_;
};

}  // namespace flopex
