/*
 * Turns names, packed DOS dates and attribute bits into manifest text. Both string writers walk
 * their input through one strict UTF-8 decoder, which moves on by at least one byte per call, so
 * their loops end on any input; each then escapes by its own format's rules. No state is kept
 * between calls.
 */
#include "core/manifest_text.h"

#include <cstdio>
#include <optional>

#include "dos/charset.h"
#include "dos/control_glyphs.h"
#include "dos/dos_attributes.h"
#include "dos/dos_time.h"

namespace flopex {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of valid UTF-8 at `at`, moving past it; nullopt
// (moving past one byte) where the bytes are no valid sequence.
std::optional<char32_t> nextCodePoint(std::string_view text, size_t& at) {
  // Without the cast, bytes from 80h up would be negative where char is signed, and the range
  // tests below would miss them. The caller must keep `at` inside the text.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    ++at;
    return std::nullopt;
  }
  if (at + length > text.size()) {
    ++at;
    return std::nullopt;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: C3
      // 22 gives U+FFFD and then the quote, which the caller still escapes.
      ++at;
      return std::nullopt;
    }
    value = (value << 6) | (byte(at + k) & 0x3F);
  }
  // Well-formed bits can still carry a forbidden value: E0 80 AF decodes to 2Fh, below the 800h
  // that three bytes must reach. Surrogates and values past 10FFFFh are turned away here too.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return value;
}

}  // namespace

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (size_t at = 0; at < utf8.size();) {
    const char32_t c = nextCodePoint(utf8, at).value_or(kReplacement);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      // Here c is at most 7Fh, so six characters and the terminator fit.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      appendUtf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string xmlText(std::string_view utf8) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    const char32_t c = nextCodePoint(utf8, at).value_or(kReplacement);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Tab and line ends go this way too, so none stands raw in the text.
          appendUtf8(out, controlByteGlyph(static_cast<uint8_t>(c)));
        } else if (c == 0xFFFE || c == 0xFFFF) {
          appendUtf8(out, kReplacement);  // no XML character
        } else {
          appendUtf8(out, c);
        }
    }
  }
  return out;
}

std::string dosDateTimeText(uint16_t time, uint16_t date) {
  const DosDateTime d = unpackDosDateTime(time, date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return text;
}

bool isCalendarDateTime(uint16_t time, uint16_t date) {
  const DosDateTime given = unpackDosDateTime(time, date);
  // The stamp passes only if validDosDateTime leaves all six unpacked fields unchanged.
  const DosDateTime valid = validDosDateTime(time, date);
  return given.year == valid.year && given.month == valid.month && given.day == valid.day &&
         given.hour == valid.hour && given.minute == valid.minute && given.second == valid.second;
}

std::string attributeLetters(uint8_t attributes) {
  // Other bits are ignored; with none of the four set the result is empty.
  std::string letters;
  if (attributes & dos_attributes::kReadOnly) letters += 'R';
  if (attributes & dos_attributes::kHidden) letters += 'H';
  if (attributes & dos_attributes::kSystem) letters += 'S';
  if (attributes & dos_attributes::kArchive) letters += 'A';
  return letters;
}

}  // namespace flopex
