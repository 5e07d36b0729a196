#pragma once
// Long file names as Windows stores them: UTF-16 fragments in entries of
// attribute 0Fh just before the 8.3 entry they name, the last fragment
// first. The collector is shown every entry of one directory in order and
// hands each 8.3 entry the long name that belongs to it, if any.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/directory_entry.h"

namespace flopex {

class LongNameCollector {
 public:
  // The 13 characters a fragment holds, and the most fragments of a name.
  static constexpr size_t kCharactersPerFragment = 13;
  static constexpr size_t kMaxFragments = 20;

  // Takes every entry of the directory as stored (a first byte of 05h not
  // yet changed). A fragment is kept; any other entry ends the fragments
  // before it and answers the long name they spell for it, or "" when they
  // do not: the numbers must run down to 1 without a gap from a first
  // fragment marked 40h, every fragment must carry the checksum of the
  // entry's 11 name bytes, and the text must end with 0000h (then only
  // FFFFh) in the last fragment or fill it.
  std::u16string offer(const DirectoryEntry& entry);

  // The checksum that fragments carry of the 11 name bytes of their entry.
  static uint8_t checksum(const DirectoryEntry& entry);
  // The checksum a fragment carries, and the 13 characters it holds.
  static uint8_t fragmentChecksum(const DirectoryEntry& fragment);
  static std::array<char16_t, kCharactersPerFragment> fragmentText(const DirectoryEntry& fragment);
  // The name that the text of whole fragments spells, in order from the
  // first: it ends with 0000h (then only FFFFh) in the last fragment or
  // fills it, and its surrogates stand in pairs; "" when it does not.
  static std::u16string spelledName(std::u16string_view text);

 private:
  void takeFragment(const DirectoryEntry& fragment);
  std::u16string nameFor(const DirectoryEntry& entry) const;

  std::array<char16_t, kCharactersPerFragment * kMaxFragments> text_{};
  size_t fragments_ = 0;  // of the name being collected; 0: none
  size_t expected_ = 0;   // number of the fragment that must come next; 0: complete
  uint8_t checksum_ = 0;
};

}  // namespace flopex
