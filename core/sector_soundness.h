#pragma once
// How sound one sector of an image is, as the image's reader tells it with
// the sector's bytes.

#include <cstdint>

namespace flopex {

enum class SectorSoundness : uint8_t {
  Stored,         // the image holds the sector's bytes
  LeftOut,        // the copier left the sector's track out by design; given as its filler
  ReadWithError,  // stored, but the copier marked it as read with an error
  NoData,         // the image cannot give the sector: a read or a decode failed
  BeyondEnd,      // the sector lies beyond the end of the image file
};

// Bytes a reader gave for the sector (the stored ones, or the filler).
inline bool delivered(SectorSoundness soundness) {
  return soundness == SectorSoundness::Stored || soundness == SectorSoundness::LeftOut ||
         soundness == SectorSoundness::ReadWithError;
}

}  // namespace flopex
