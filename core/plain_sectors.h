#pragma once
// The plain image of a container: its imaged sectors in order from the
// boot sector, as the image's reader delivers them. A conversion (/R)
// writes these bytes, a manifest hashes them; both read them here.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/format_handler.h"

namespace flopex {

// What a sector that cannot be read is given in its place.
inline constexpr uint8_t kUnreadableFiller = 0xF6;

class PlainSectors {
 public:
  PlainSectors(FormatHandler& handler, ReaderContext context, const ImageLayout& layout,
               Handle image)
      : handler_(handler), context_(context), layout_(layout), image_(image) {}

  // Sector size and count from the image in hand; false when it has none.
  bool plan();
  uint32_t sectorBytes() const { return sectorBytes_; }
  uint32_t sectorCount() const { return sectorCount_; }
  uint64_t bytes() const { return uint64_t{sectorCount_} * sectorBytes_; }

  enum class Outcome { Done, ReadFailed, Refused };
  // Hands every sector to `take`, in order, some at a time; `take` answers
  // false to stop (Refused). A sector that cannot be read is the filler
  // where fillUnreadable is given, and its number goes to `unreadable`;
  // otherwise it ends the reading (ReadFailed).
  Outcome readAll(bool fillUnreadable, const std::function<bool(std::span<const uint8_t>)>& take,
                  std::vector<uint32_t>* unreadable = nullptr);

 private:
  // A range that fails is read again sector by sector, so that only the
  // sectors that are unreadable are filled.
  bool readRange(uint32_t first, uint32_t count, std::span<uint8_t> bytes, bool fillUnreadable,
                 std::vector<uint32_t>* unreadable);

  FormatHandler& handler_;
  ReaderContext context_;
  const ImageLayout& layout_;
  Handle image_;
  uint32_t sectorBytes_ = 0;
  uint32_t sectorCount_ = 0;
};

}  // namespace flopex
