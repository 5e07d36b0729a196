#pragma once
// Plain images of no known copier: the boot sector is searched for
// (code 14), or lies behind a header whose size the user gives with /L
// (code 15).

#include <memory>
#include <string>

#include "formats/plain_image_reader.h"

namespace flopex {

// Code 14: the boot sector starts at the first EBh ?? 90h of the file.
class BootSectorSearchReader : public PlainImageReader {
 public:
  bool probe(ReaderContext& context, const std::string& name) override;
  bool readGeometry(ReaderContext& context, const std::string& name, ImageLayout& layout) override;
  DiskType diskType(ReaderContext& context, const std::string& name,
                    const ImageLayout& layout) override;
};

// Code 15: the boot sector lies behind the header size given with /L.
// Never recognised by a probe.
class HeadSizeReader : public BootSectorSearchReader {
 public:
  bool probe(ReaderContext&, const std::string&) override { return false; }
  bool readGeometry(ReaderContext& context, const std::string& name, ImageLayout& layout) override;
};

std::unique_ptr<FormatHandler> makeAutoSearchReader();  // code 14
std::unique_ptr<FormatHandler> makeSelectHeadReader();  // code 15

// The lowest offset at which a boot sector starts (EBh, any byte, 90h), the
// file read sequentially in large pieces; -1 when there is none, when a read
// fails, or when the first lies beyond the last 32-bit position.
int32_t searchBootSector(ReaderContext& context, const std::string& name);

}  // namespace flopex
