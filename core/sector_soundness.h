#pragma once
// How sound one sector of the plain image is, as the image's reader
// delivers it.

#include <cstdint>

namespace flopex {

enum class SectorSoundness : uint8_t {
  Stored,         // the sector's bytes as the image holds them
  LeftOut,        // not stored by design: the container's filler
  ReadWithError,  // stored, but the copier marked it as read with an error
  NoData,         // the image knows the sector but holds no data for it
  BeyondEnd,      // the image file ends before the sector
};

}  // namespace flopex
