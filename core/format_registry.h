#pragma once
// The fifteen image formats: their names, their readers and the order in
// which recognition asks them.

#include <array>
#include <memory>
#include <string_view>

#include "core/format_handler.h"

namespace flopex {

class FormatRegistry {
 public:
  FormatRegistry();

  // The reader of a code from 1 to 15.
  FormatHandler& handler(FormatCode code);

  static std::string_view formatName(FormatCode code);
  // Recognition asks the probes in this order; the first yes wins.
  static constexpr std::array<FormatCode, 14> kProbeOrder{12, 5, 11, 7, 9, 2, 8, 1, 6, 3, 4, 10, 13, 14};
  static constexpr FormatCode kAutoSearch = 14;
  static constexpr FormatCode kSelectHead = 15;

 private:
  std::array<std::unique_ptr<FormatHandler>, kLastFormat + 1> handlers_;
};

}  // namespace flopex
