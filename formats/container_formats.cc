#include "formats/container_formats.h"

#include <array>

#include "core/image_file.h"
#include "formats/container_image_reader.h"
#include "formats/imagedisk_parser.h"
#include "formats/teledisk_parser.h"

namespace flopex {

namespace {

// "TD" or "td" and a header whose CRC holds.
class TeleDiskReader final : public ContainerImageReader {
 public:
  bool probe(ReaderContext& context, const std::string& name) override {
    std::array<uint8_t, kTeleDiskHeaderBytes> header{};
    return readFileAt(context.files, name, 0, header) && readTeleDiskHeader(header).has_value();
  }

 protected:
  std::optional<RecordedDisk> parse(std::span<const uint8_t> file) const override {
    auto image = parseTeleDisk(file);
    if (!image) return std::nullopt;
    return std::move(image->disk);
  }
};

// "IMD " and a 1Ah that ends the comment.
class ImageDiskReader final : public ContainerImageReader {
 public:
  bool probe(ReaderContext& context, const std::string& name) override {
    std::array<uint8_t, kImageDiskSignatureBytes> signature{};
    if (!readFileAt(context.files, name, 0, signature) || !hasImageDiskSignature(signature)) {
      return false;
    }
    const auto bytes = readContainer(context, name);
    return bytes && looksLikeImageDisk(*bytes);
  }

 protected:
  std::optional<RecordedDisk> parse(std::span<const uint8_t> file) const override {
    auto image = parseImageDisk(file);
    if (!image) return std::nullopt;
    return std::move(image->disk);
  }
};

}  // namespace

std::unique_ptr<FormatHandler> makeTeleDiskReader() { return std::make_unique<TeleDiskReader>(); }
std::unique_ptr<FormatHandler> makeImageDiskReader() { return std::make_unique<ImageDiskReader>(); }

}  // namespace flopex
