#pragma once
// Packed DOS dates and times, and their meaning as host local time.

#include <cstdint>
#include <ctime>

namespace flopex {

struct DosDateTime {
  int year;    // 1980 + date bits 9-15
  int month;   // date bits 5-8
  int day;     // date bits 0-4
  int hour;    // time bits 11-15
  int minute;  // time bits 5-10
  int second;  // 2 x time bits 0-4
};

DosDateTime unpackDosDateTime(uint16_t time, uint16_t date);

// The fields with each value that no calendar date matches (month 0, day
// 31 of April, hour 25) taken as the nearest valid one.
DosDateTime validDosDateTime(uint16_t time, uint16_t date);

// The host time the fields mean in the local time zone. A field that no
// calendar date matches (month 0, day 31 of April, hour 25) is taken as the
// nearest valid value, so every packed value gives a sensible time.
time_t dosToHostTime(uint16_t time, uint16_t date);

}  // namespace flopex
