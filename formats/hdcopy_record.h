#pragma once
// The run-length code of an HD-COPY track-side record. A record is the
// marker byte of its own choosing followed by tokens: a byte other than the
// marker is itself; the marker, a value and a count (0 to 255) are count
// copies of the value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/byte_view.h"

namespace flopex {

// Expands the record (the L bytes behind its length field, marker first)
// into side, from its start on. Answers the number of bytes written, or
// nothing for a damaged record: one of fewer than two bytes, one that ends
// inside a run token, or one whose tokens would write beyond side. Nothing
// outside record or side is ever touched; on failure side holds what the
// tokens before the failing one wrote, and literals that run past its end
// have filled it up to the end.
std::optional<size_t> expandHdCopyRecord(ByteView record, std::span<uint8_t> side);

}  // namespace flopex
