#pragma once
// The small text forms the manifests share: names made into valid JSON
// strings and XML text whatever their bytes, DOS dates and times in the
// ISO form, and the attribute letters.

#include <cstdint>
#include <string>
#include <string_view>

namespace flopex {

// A quoted JSON string. Control characters become \u00XX; a byte that is
// no part of valid UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view utf8);

// XML character data, usable in elements and in quoted attributes. XML
// cannot hold control characters at all: they become the glyphs a DOS
// screen shows for them, as on the console; a byte that is no part of
// valid UTF-8 becomes U+FFFD.
std::string xmlText(std::string_view utf8);

// "YYYY-MM-DDTHH:MM:SS" of the packed fields as they stand, no zone.
std::string dosDateTimeText(uint16_t time, uint16_t date);
// Does a calendar date and a time of day match the packed fields?
bool isCalendarDateTime(uint16_t time, uint16_t date);

// The letters of R, H, S and A whose bits are set, in that order.
std::string attributeLetters(uint8_t attributes);

}  // namespace flopex
