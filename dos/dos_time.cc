/*
 * Unpacks DOS date and time words, forces the fields into calendar range and converts them to host
 * time. unpackDosDateTime returns the raw fields, which may be out of range; dosToHostTime goes
 * through validDosDateTime first. Years run from 1980 to 2107.
 */
#include "dos/dos_time.h"

#include <algorithm>

namespace flopex {

namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

DosDateTime unpackDosDateTime(uint16_t time, uint16_t date) {
  return DosDateTime{1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                     time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

DosDateTime validDosDateTime(uint16_t time, uint16_t date) {
  DosDateTime d = unpackDosDateTime(time, date);
  d.month = std::clamp(d.month, 1, 12);
  // The month must be clamped first, as it indexes the table of days: month 0 would read before
  // it. Day 31 of April becomes 30.
  d.day = std::clamp(d.day, 1, daysInMonth(d.year, d.month));
  d.hour = std::min(d.hour, 23);
  d.minute = std::min(d.minute, 59);
  d.second = std::min(d.second, 59);
  return d;
}

time_t dosToHostTime(uint16_t time, uint16_t date) {
  const DosDateTime d = validDosDateTime(time, date);
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  // Lets mktime find out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace flopex
