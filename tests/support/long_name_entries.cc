/*
 * Builds raw 32-byte FAT directory entries in memory. The 8.3 entry is made first, because each
 * long-name fragment carries a checksum of its 11 name bytes; the fragments then go ahead of it.
 */
#include "tests/support/long_name_entries.h"

#include <algorithm>

namespace flopex::testing {

RawEntry shortEntry(const std::string& elevenBytes, uint8_t attributes) {
  RawEntry entry{};
  std::string name = elevenBytes;
  // Cuts as well as pads, so the copy never reaches the attribute byte.
  name.resize(11, ' ');
  std::copy(name.begin(), name.end(), entry.begin());
  entry[11] = attributes;
  return entry;
}

uint8_t shortNameChecksum(const RawEntry& entry) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit (01h becomes 80h), then adds the next byte modulo 256.
  for (size_t i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
  return sum;
}

std::vector<RawEntry> longNameFragments(const std::u16string& name, const RawEntry& owner) {
  const size_t count = (name.size() + 12) / 13;
  std::u16string text = name;
  // A name of 13 characters fills one fragment without a terminator; 14 need two, with one 0000h
  // and eleven FFFFh. An empty name gives no fragments.
  if (text.size() < count * 13) text.push_back(u'\0');
  text.resize(count * 13, u'\xFFFF');
  std::vector<RawEntry> fragments;
  for (size_t number = count; number >= 1; --number) {
    RawEntry fragment{};
    fragment[0] = static_cast<uint8_t>(number | (number == count ? 0x40 : 0));
    fragment[11] = 0x0F;
    fragment[13] = shortNameChecksum(owner);
    for (size_t i = 0; i < 13; ++i) {
      const char16_t c = text[(number - 1) * 13 + i];
      fragment[kFragmentCharacterOffsets[i]] = static_cast<uint8_t>(c & 0xFF);
      fragment[kFragmentCharacterOffsets[i] + 1] = static_cast<uint8_t>(c >> 8);
    }
    fragments.push_back(fragment);
  }
  return fragments;
}

std::vector<RawEntry> longNamedEntry(const std::u16string& name, const std::string& elevenBytes,
                                     uint8_t attributes) {
  const RawEntry owner = shortEntry(elevenBytes, attributes);
  std::vector<RawEntry> entries = longNameFragments(name, owner);
  entries.push_back(owner);
  return entries;
}

}  // namespace flopex::testing
