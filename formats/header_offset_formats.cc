/*
 * Recognises and reads images that hold a plain diskette behind a header of fixed length. Each
 * accessor at the end owns one static format object built from a HeaderFormat description, which
 * supplies the signature to probe, the boot sector's offset to readGeometry and the capacity rule
 * to findDiskType. The BootSector rule works on the geometry in layout_, so readGeometry has to
 * run before findDiskType; the other two rules go back to the header bytes. SwdiFormat replaces
 * the probe because its first byte is tested by range, not by value.
 */
#include "formats/header_offset_formats.h"

#include <array>
#include <cstring>
#include <string_view>

#include "formats/plain_image_reader.h"

namespace flopex {

namespace {

// Where the capacity comes from: the geometry already read, the single byte at offset 28, or a
// cylinder and sector pair at pairOffset.
enum class CapacityRule { BootSector, HeaderByte28, HeaderPair };

// The signature is only a view, so its characters must outlive the format; the rows below use
// string literals.
struct HeaderFormat {
  int32_t headerSize;
  // Bytes compared at the start of the file; kAnyByte matches any byte.
  std::string_view signature;
  CapacityRule capacity;
  int32_t pairOffset;  // for HeaderPair
};

// A signature byte that may be anything (no signature holds 7Fh itself).
constexpr char kAnyByte = '\x7F';

// bytes must be at least as long as signature, since only the signature's length bounds the loop.
bool signatureMatches(std::span<const uint8_t> bytes, std::string_view signature) {
  for (size_t i = 0; i < signature.size(); ++i) {
    if (signature[i] == kAnyByte) continue;
    // Plain char may be signed: without the cast EBh would compare as a negative number and never
    // match.
    if (bytes[i] != static_cast<uint8_t>(signature[i])) return false;
  }
  return true;
}

DiskType headerByte28Type(uint8_t value) {
  switch (value) {
    case 1: return DiskType::Disk360K;
    case 4: return DiskType::Disk720K;  // 4 is 720K and 2 is 1.2M here
    case 2: return DiskType::Disk1200K;
    case 8: return DiskType::Disk1440K;
    default: return DiskType::Unknown;
  }
}

// Both numbers must fit a known diskette: 80 and 15 give 1.2M, while 40 and 8 give Unknown.
DiskType headerPairType(uint8_t cylinders, uint8_t sectors) {
  if (cylinders == 40 && sectors == 9) return DiskType::Disk360K;
  if (cylinders != 80) return DiskType::Unknown;
  switch (sectors) {
    case 9: return DiskType::Disk720K;
    case 15: return DiskType::Disk1200K;
    case 18: return DiskType::Disk1440K;
    case 24: return DiskType::Disk2880K;  // the header says 24, not 36
    default: return DiskType::Unknown;
  }
}

class HeaderOffsetImage : public PlainImage {
 public:
  HeaderOffsetImage(ImageFile&& file, const OpenRequest& request, const ImageLayout& previous,
                    const HeaderFormat& format)
      : PlainImage(std::move(file), request, previous), format_(format) {}

  static bool probe(ImageFile& file, const HeaderFormat& format) {
    // At least one byte must lie behind the header; with a header of length 0 this turns away just
    // the empty file.
    if (!file.ok() || file.size() <= format.headerSize) return false;
    std::array<uint8_t, 64> start{};
    // A signature may have at most 64 bytes, the size of start; kDiskimagSignature fills it
    // exactly.
    const auto bytes = std::span(start).first(format.signature.size());
    return file.readAt(0, bytes) && signatureMatches(bytes, format.signature);
  }

 protected:
  bool readGeometry() override { return readBootSectorAt(file_, format_.headerSize, layout_); }

  DiskType findDiskType() override {
    switch (format_.capacity) {
      case CapacityRule::BootSector: return bootSectorDiskType(layout_.geometry);
      case CapacityRule::HeaderByte28: {
        std::array<uint8_t, 1> value{};
        return file_.readAt(28, value) ? headerByte28Type(value[0]) : DiskType::Unknown;
      }
      case CapacityRule::HeaderPair: {
        // Six bytes as the copier's header holds them; the first and the
        // fifth are the pair.
        std::array<uint8_t, 6> pair{};
        // With pairOffset 70, the cylinders come from byte 70 and the sectors per track from byte
        // 74.
        return file_.readAt(format_.pairOffset, pair) ? headerPairType(pair[0], pair[4])
                                                      : DiskType::Unknown;
      }
    }
    // Reached only if capacity holds a value outside the enumeration.
    return DiskType::Unknown;
  }

 private:
  HeaderFormat format_;
};

// The factory of a header-offset format: its row's description.
using HeaderOffsetFormat = DescribedImageFormat<HeaderOffsetImage, HeaderFormat>;

using namespace std::string_view_literals;

// The sv suffix keeps the length of the literal; a view made from a plain pointer would stop at
// the first \0. The assertion guards the count of padding spaces.
constexpr std::string_view kDiskimagSignature =
    "Use DISKIMAG <file> <d:> to make floppy\x1A\0                      \0"sv;
static_assert(kDiskimagSignature.size() == 64);
constexpr std::string_view kDupdiskSignature = "Use DUPDISK <file> <d:> to make floppy\x1A"sv;
static_assert(kDupdiskSignature.size() == 39);
// The literal is split because C is a hex digit and would otherwise be taken into the \x1A escape.
constexpr std::string_view kCopyezSignature = "\x1A" "COPYEZ 2.2"sv;
constexpr std::string_view kSwdiBootJump = "\xEB\x7F\x90"sv;

// SWDI: byte 0 at most 4 is tested apart; the boot sector starts at 1.
class SwdiFormat final : public HeaderOffsetFormat {
 public:
  constexpr SwdiFormat() : HeaderOffsetFormat({1, ""sv, CapacityRule::BootSector, 0}) {}
  bool probe(ImageFile& file) const override {
    if (!file.ok() || file.size() <= 1) return false;
    std::array<uint8_t, 4> start{};
    // Byte 0 is the one-byte header; the jump is compared with bytes 1 to 3, where the boot sector
    // begins.
    return file.readAt(0, start) && start[0] <= 4 &&
           signatureMatches(std::span(start).subspan(1), kSwdiBootJump);
  }
};

}  // namespace

const ImageFormat& diskImageFormat() {
  // With no header of its own, the file is known by the boot sector's jump at offset 0.
  static const HeaderOffsetFormat format({0, "\xEB\x7F\x90"sv, CapacityRule::BootSector, 0});
  return format;
}
const ImageFormat& decDiskimagFormat() {
  static const HeaderOffsetFormat format({512, kDiskimagSignature, CapacityRule::HeaderPair, 70});
  return format;
}
const ImageFormat& diskClonerFormat() {
  static const HeaderOffsetFormat format({72, "DISKH"sv, CapacityRule::BootSector, 0});
  return format;
}
const ImageFormat& sabDisketteFormat() {
  // Byte 28 lies inside the 46-byte header, so it is never diskette data.
  static const HeaderOffsetFormat format({46, "SAB"sv, CapacityRule::HeaderByte28, 0});
  return format;
}
const ImageFormat& decDupdiskFormat() {
  static const HeaderOffsetFormat format({512, kDupdiskSignature, CapacityRule::HeaderPair, 70});
  return format;
}
const ImageFormat& pcssCopyezFormat() {
  // The pair is read from bytes 30 and 34, unlike the two 512-byte headers, which keep it at 70
  // and 74.
  static const HeaderOffsetFormat format({1024, kCopyezSignature, CapacityRule::HeaderPair, 30});
  return format;
}
const ImageFormat& swdiFormat() {
  static const SwdiFormat format;
  return format;
}

}  // namespace flopex
