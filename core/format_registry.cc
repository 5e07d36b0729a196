#include "core/format_registry.h"

#include <stdexcept>

#include "core/raw_image_reader.h"
#include "formats/copyqm_format.h"
#include "formats/diskdupe_format.h"
#include "formats/dup_format.h"
#include "formats/hdcopy_format.h"
#include "formats/header_offset_formats.h"
#include "formats/qcopy_format.h"

namespace flopex {

namespace {

struct FormatRow {
  FormatCode code;
  std::string_view displayName;
  std::unique_ptr<FormatHandler> (*make)();
};

std::unique_ptr<FormatHandler> makeAutoSearchReader() {
  return std::make_unique<SearchedBootSectorReader>(true);
}
std::unique_ptr<FormatHandler> makeSelectHeadReader() {
  return std::make_unique<SearchedBootSectorReader>(false);
}

// The one table that names every format.
constexpr FormatRow kFormats[] = {
    {1, "DUP(.IMG) file", makeDupReader},
    {2, "DISKDUPE(.DDI) file", makeDiskdupeReader},
    {3, "HD-COPY(.IMG) file", makeHdCopyReader},
    {4, "QCOPY(.BUF) file", makeQcopyReader},
    {5, "COPYQM(.IMG) file", makeCopyqmReader},
    {6, "HDA-COPY(.IMG) file", makeHdCopyAlphaReader},
    {7, "Disk Image file", makeDiskImageReader},
    {8, "DEC DISKIMAG file", makeDecDiskimagReader},
    {9, "DSK DISK CLONER file", makeDiskClonerReader},
    {10, "Sab Diskette 2.6 file", makeSabDisketteReader},
    {11, "DEC DUPDISK 1.6 file", makeDecDupdiskReader},
    {12, "PCSS COPYEZ 2.2 file", makePcssCopyezReader},
    {13, "SWDI 3.3 file", makeSwdiReader},
    {14, "Flopex AutoSearch file", makeAutoSearchReader},
    {15, "Select Head-Image file", makeSelectHeadReader},
};
static_assert(std::size(kFormats) == kLastFormat);

}  // namespace

FormatRegistry::FormatRegistry() {
  for (const FormatRow& row : kFormats) handlers_[row.code] = row.make();
}

FormatHandler& FormatRegistry::handler(FormatCode code) {
  if (code < kFirstFormat || code > kLastFormat) throw std::out_of_range("format code");
  return *handlers_[code];
}

std::string_view FormatRegistry::formatName(FormatCode code) {
  for (const FormatRow& row : kFormats) {
    if (row.code == code) return row.displayName;
  }
  return {};
}

}  // namespace flopex
