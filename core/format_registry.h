#pragma once
// The image formats as the rest of the program sees them: one row each,
// holding everything known about the format and its factory. The rows
// themselves live with the readers.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/image_format.h"

namespace flopex {

struct FormatRow {
  FormatCode code;
  std::string_view displayName;  // the report line's name
  std::string_view helpName;     // the help screen's name (code page 437); empty: not listed
  uint8_t probeRank;             // recognition asks rank 1 first; 0: never asked
  const ImageFormat& (*format)();
};

// The code /L selects: the boot sector lies after a header of the given size.
inline constexpr FormatCode kHeadSizeFormat = 15;

class FormatRegistry {
 public:
  // The rows' codes run from 1 without a gap, in any order.
  explicit FormatRegistry(std::span<const FormatRow> rows);

  bool isCode(int64_t value) const { return value >= kFirstFormat && value <= lastCode(); }
  FormatCode lastCode() const { return static_cast<FormatCode>(rows_.size()); }
  // The factory of a code from 1 to lastCode().
  const ImageFormat& format(FormatCode code) const;
  std::string_view formatName(FormatCode code) const;
  std::string_view helpName(FormatCode code) const;
  // Recognition asks the probes in this order; the first yes wins.
  const std::vector<FormatCode>& probeOrder() const { return probeOrder_; }

 private:
  std::vector<FormatRow> rows_;  // by code: rows_[code - 1]
  std::vector<FormatCode> probeOrder_;
};

}  // namespace flopex
