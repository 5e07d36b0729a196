#pragma once
// What the track-level containers (TeleDisk, ImageDisk) may claim and what
// FLOPEX reads of them: the diskettes they image, not the 8-bit fields.
// Whatever a hostile file says, memory and work stay within these.

#include <cstddef>
#include <cstdint>

namespace flopex {

// Diskettes have at most 80 cylinders and a few more where a drive
// reaches them; double-stepped reads of 40 count twice.
inline constexpr uint32_t kMostCylinders = 86;
inline constexpr uint32_t kMostHeads = 2;
inline constexpr uint32_t kMostTracks = kMostCylinders * kMostHeads;
// No track of any diskette holds more data than this (a 2.88M track holds
// 18 KiB); sectors that would pass it are not read.
inline constexpr size_t kMostTrackDataBytes = 32768;
inline constexpr uint32_t kMostSectorsPerTrack = 64;
// Bytes of a container file read; a 2.88M diskette stored plainly takes
// about 3 MiB.
inline constexpr size_t kMostContainerBytes = 8u << 20;

}  // namespace flopex
