/*
 * Connects the TeleDisk and ImageDisk parsers to the container-image base class. Each class has a
 * probe that tells from the file's bytes whether the format fits, and a parse that turns file
 * bytes into a RecordedDisk, or nothing when the parser refuses them. parse does not rely on an
 * earlier probe.
 */
#include "formats/container_formats.h"

#include <array>

#include "formats/container_image.h"
#include "formats/imagedisk_parser.h"
#include "formats/teledisk_parser.h"

namespace flopex {

namespace {

// "TD" or "td" and a header whose CRC holds.
class TeleDiskContainer final : public ContainerImage {
 public:
  using ContainerImage::ContainerImage;

  static bool probe(ImageFile& file) {
    std::array<uint8_t, kTeleDiskHeaderBytes> header{};
    return file.ok() && file.readAt(0, header) && readTeleDiskHeader(header).has_value();
  }

 protected:
  std::optional<RecordedDisk> parse(std::span<const uint8_t> file) const override {
    auto image = parseTeleDisk(file);
    if (!image) return std::nullopt;
    return std::move(image->disk);
  }
};

// "IMD " and a 1Ah that ends the comment.
class ImageDiskContainer final : public ContainerImage {
 public:
  using ContainerImage::ContainerImage;

  static bool probe(ImageFile& file) {
    std::array<uint8_t, kImageDiskSignatureBytes> signature{};
    // The short signature is tested first, so that readContainer runs only for files that carry
    // it.
    if (!file.ok() || !file.readAt(0, signature) || !hasImageDiskSignature(signature)) {
      return false;
    }
    const auto bytes = readContainer(file);
    return bytes && looksLikeImageDisk(*bytes);
  }

 protected:
  std::optional<RecordedDisk> parse(std::span<const uint8_t> file) const override {
    auto image = parseImageDisk(file);
    if (!image) return std::nullopt;
    // Only the disk is kept from the parser's result; the move spares a copy of it.
    return std::move(image->disk);
  }
};

}  // namespace

const ImageFormat& teleDiskFormat() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const ImageFormatOf<TeleDiskContainer> format;
  return format;
}

const ImageFormat& imageDiskFormat() {
  static const ImageFormatOf<ImageDiskContainer> format;
  return format;
}

}  // namespace flopex
