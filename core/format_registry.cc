/*
 * Places the format rows by code, so that a lookup is an index of code - 1, and derives the
 * probing order from their ranks.
 */
#include "core/format_registry.h"

#include <algorithm>
#include <stdexcept>

namespace flopex {

FormatRegistry::FormatRegistry(std::span<const FormatRow> rows) : rows_(rows.size()) {
  for (const FormatRow& row : rows) {
    // As many slots as rows, none filled twice, leave no gap: of two rows coded 1 and 3, the
    // second throws, as 3 exceeds 2.
    if (row.code < kFirstFormat || row.code > rows.size() || rows_[row.code - 1].format) {
      throw std::invalid_argument("format codes must run from 1 without a gap");
    }
    rows_[row.code - 1] = row;
  }
  for (const FormatRow& row : rows_) {
    if (row.probeRank != 0) probeOrder_.push_back(row.code);
  }
  // Stable, so equal ranks stay in ascending code order.
  std::stable_sort(probeOrder_.begin(), probeOrder_.end(), [this](FormatCode a, FormatCode b) {
    return rows_[a - 1].probeRank < rows_[b - 1].probeRank;
  });
}

const ImageFormat& FormatRegistry::format(FormatCode code) const {
  // An unknown code throws here, while the name lookups answer it with an empty view.
  if (!isCode(code)) throw std::out_of_range("format code");
  return rows_[code - 1].format();
}

std::string_view FormatRegistry::formatName(FormatCode code) const {
  return isCode(code) ? rows_[code - 1].displayName : std::string_view{};
}

std::string_view FormatRegistry::helpName(FormatCode code) const {
  return isCode(code) ? rows_[code - 1].helpName : std::string_view{};
}

}  // namespace flopex
