#pragma once
// Directory entries with long names, built byte by byte as Windows writes
// them: the fragments (last one first, marked 40h) and then the 8.3 entry.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace flopex::testing {

using RawEntry = std::array<uint8_t, 32>;

// Where the 13 UTF-16 characters of a fragment lie in its 32 bytes.
inline constexpr std::array<size_t, 13> kFragmentCharacterOffsets = {1,  3,  5,  7,  9,  14, 16,
                                                                     18, 20, 22, 24, 28, 30};

// An 8.3 entry: 11 name bytes (blank-padded fields run together), attribute.
RawEntry shortEntry(const std::string& elevenBytes, uint8_t attributes = 0x20);

// The checksum that the fragments of an 8.3 entry carry.
uint8_t shortNameChecksum(const RawEntry& entry);

// The fragments of a long name for an 8.3 entry, in the order they are
// stored: 0000h ends a name that does not fill its last fragment, FFFFh
// pads the rest.
std::vector<RawEntry> longNameFragments(const std::u16string& name, const RawEntry& owner);

// Fragments followed by their 8.3 entry.
std::vector<RawEntry> longNamedEntry(const std::u16string& name, const std::string& elevenBytes,
                                     uint8_t attributes = 0x20);

}  // namespace flopex::testing
