#pragma once
// The capacity that a report line names for a diskette whose boot sector
// gives the media byte and sectors per track, written out diskette by
// diskette rather than taken from the program.

#include <cstdint>
#include <string>

namespace flopex::testing {

inline std::string expectedCapacityName(uint8_t media, unsigned sectorsPerTrack) {
  struct Known {
    uint8_t media;
    unsigned sectorsPerTrack;
    const char* name;
  };
  static constexpr Known kKnown[] = {
      {0xFD, 9, "360K disk"},   {0xF9, 9, "720K disk"},   {0xF9, 15, "1.2M disk"},
      {0xF8, 18, "1.44M disk"}, {0xF0, 18, "1.44M disk"}, {0xF8, 36, "2.88M disk"},
      {0xF0, 36, "2.88M disk"},
  };
  for (const Known& k : kKnown) {
    if (k.media == media && k.sectorsPerTrack == sectorsPerTrack) return k.name;
  }
  return "not known disk type";
}

}  // namespace flopex::testing
