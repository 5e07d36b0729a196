#pragma once
// The 32-byte FAT directory entry, copied out of its table before it is
// looked at, with named accessors.

#include <array>
#include <cstdint>
#include <string>

#include "core/byte_view.h"
#include "dos/dos_attributes.h"

namespace flopex {

inline constexpr size_t kDirectoryEntryBytes = 32;

class DirectoryEntry {
 public:
  // Copies entry `index` of a table; the table must hold it.
  static DirectoryEntry at(ByteView table, size_t index);

  uint8_t firstByte() const { return bytes_[0]; }
  // A first byte of 05h stands for E5h; the change is made on the copy.
  void restoreE5() {
    if (bytes_[0] == 0x05) bytes_[0] = 0xE5;
  }
  // The same entry with another first byte.
  DirectoryEntry withFirstByte(uint8_t first) const {
    DirectoryEntry copy = *this;
    copy.bytes_[0] = first;
    return copy;
  }
  uint8_t attributes() const { return bytes_[11]; }
  bool isLongNameFragment() const {
    return (attributes() & 0x3F) == dos_attributes::kLongNameFragment;
  }
  bool isVolumeLabel() const { return (attributes() & dos_attributes::kVolumeLabel) != 0; }
  bool isSubdirectory() const { return (attributes() & dos_attributes::kSubdirectory) != 0; }
  uint16_t time() const { return view().u16(22); }
  uint16_t date() const { return view().u16(24); }
  uint16_t firstCluster() const { return view().u16(26); }
  uint32_t size() const { return view().u32(28); }
  // Byte 0Ch: 08h the name, 10h the extension is shown in lower case.
  uint8_t caseFlags() const { return bytes_[12]; }
  // Raw fields of the entry, for the long-name fragments that reuse its layout.
  uint8_t byteAt(size_t offset) const { return view().u8(offset); }
  uint16_t u16At(size_t offset) const { return view().u16(offset); }

  // The 8-character field, a dot and the 3-character field, blanks kept.
  std::string dosName() const;
  // The two fields run together, blanks kept: the volume label.
  std::string label() const;
  std::string nameField() const { return std::string(bytes_.begin(), bytes_.begin() + 8); }
  std::string extensionField() const { return std::string(bytes_.begin() + 8, bytes_.begin() + 11); }

 private:
  ByteView view() const { return ByteView(bytes_); }
  std::array<uint8_t, kDirectoryEntryBytes> bytes_{};
};

}  // namespace flopex
