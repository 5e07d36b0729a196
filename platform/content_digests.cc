/*
 * Spells each byte as two hex digits, high nibble first, so 1Fh becomes "1f".
 */
#include "platform/content_digests.h"

namespace flopex {

std::string hexDigits(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace flopex
