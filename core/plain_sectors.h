#pragma once
// The plain image of a container: its imaged sectors in order from the
// boot sector, as the image delivers them. A conversion (/R) writes these
// bytes, a manifest hashes them; both read them here.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/disk_image.h"

namespace flopex {

// What a sector that cannot be read is given in its place.
inline constexpr uint8_t kUnreadableFiller = 0xF6;

class PlainSectors {
 public:
  explicit PlainSectors(DiskImage& image) : image_(image) {}

  // Sector size and count from the image in hand; false when it has none.
  bool plan();
  uint32_t sectorBytes() const { return sectorBytes_; }
  uint32_t sectorCount() const { return sectorCount_; }
  uint64_t bytes() const { return uint64_t{sectorCount_} * sectorBytes_; }

  enum class Outcome { Done, ReadFailed, Refused };
  // Hands every sector to `take`, in order, some at a time; `take` answers
  // false to stop (Refused). A sector that cannot be read is the filler
  // where fillUnreadable is given; otherwise it ends the reading
  // (ReadFailed). The numbers of the damaged sectors, those that cannot be
  // read and those stored as read with an error, go to `damaged`.
  Outcome readAll(bool fillUnreadable, const std::function<bool(std::span<const uint8_t>)>& take,
                  std::vector<uint32_t>* damaged = nullptr);

 private:
  // A run that fails is read again sector by sector, so that each sector
  // gives its own answer and only those that cannot be read are filled.
  bool readRange(uint32_t first, std::span<uint8_t> bytes, std::span<SectorSoundness> soundness,
                 bool fillUnreadable);

  DiskImage& image_;
  uint32_t sectorBytes_ = 0;
  uint32_t sectorCount_ = 0;
};

}  // namespace flopex
