// A packed DOS date and time to a host time, in UTC. Every value must give
// a time: the fields clamped to the nearest valid value, and exactly the
// time of those fields. Among valid values the packed order is the order of
// time, and raising any field never moves the time back.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "fuzz/fuzz_support.h"
#include "dos/dos_time.h"

namespace {

using namespace flopex;

// The century rule matters here: packed years run from 1980 to 2107, so 2000 is a leap year and
// 2100 is not.
bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a civil date, counted without the C library.
int64_t daysFromCivil(int64_t year, int month, int day) {
  // For 1980-01-01 the loop adds ten years, two of them leap (1972 and 1976), which gives 3652
  // days.
  int64_t days = 0;
  for (int64_t y = 1970; y < year; ++y) days += leapYear(static_cast<int>(y)) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += daysInMonth(static_cast<int>(year), m);
  return days + day - 1;
}

struct Fields {
  int year, month, day, hour, minute, second;
};

// Splits the words into their bit fields, then clamps. A date of 0 has month 0 and day 0 and
// becomes 1980-01-01.
Fields clamped(uint16_t time, uint16_t date) {
  Fields f{1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F,
           (time & 0x1F) * 2};
  f.month = std::clamp(f.month, 1, 12);
  // The month must be clamped first, since it sets the last day and indexes the table in
  // daysInMonth: 31 February 1981 becomes the 28th.
  f.day = std::clamp(f.day, 1, daysInMonth(f.year, f.month));
  f.hour = std::min(f.hour, 23);
  f.minute = std::min(f.minute, 59);
  f.second = std::min(f.second, 59);
  return f;
}

// True when clamping would change nothing; the seconds field counts in twos, so 29 (58 seconds) is
// its highest valid value.
bool valid(uint16_t time, uint16_t date) {
  const int year = 1980 + (date >> 9);
  const int month = (date >> 5) & 0x0F;
  const int day = date & 0x1F;
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
         (time >> 11) <= 23 && ((time >> 5) & 0x3F) <= 59 && (time & 0x1F) <= 29;
}

time_t expectedTime(uint16_t time, uint16_t date) {
  const Fields f = clamped(time, date);
  const int64_t seconds =
      daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
  return static_cast<time_t>(seconds);
}

// A second reference beside expectedTime, this one through the C library. It agrees with the
// zone-free day count only because LLVMFuzzerInitialize sets the zone to UTC.
time_t mktimeOf(uint16_t time, uint16_t date) {
  const Fields f = clamped(time, date);
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void checkOne(uint16_t time, uint16_t date) {
  const time_t host = dosToHostTime(time, date);
  fuzz::require(host == expectedTime(time, date), "not the time of the clamped fields");
  fuzz::require(host == mktimeOf(time, date), "not mktime of the clamped fields");
  const DosDateTime d = unpackDosDateTime(time, date);
  // These bounds are what the bits themselves can reach, 1980 + 127 = 2107 and 31 × 2 = 62, so
  // unclamped fields pass.
  fuzz::require(d.year >= 1980 && d.year <= 2107 && d.second <= 62, "unpacked fields out of range");
  // Raising one field (where it does not carry into the next) never goes back.
  const uint16_t raised[] = {
      static_cast<uint16_t>((time & 0x1F) < 0x1F ? time + 1 : time),
      static_cast<uint16_t>(((time >> 5) & 0x3F) < 0x3F ? time + (1 << 5) : time),
      static_cast<uint16_t>((time >> 11) < 0x1F ? time + (1 << 11) : time)};
  // A field already at its maximum is left alone, as adding to it would carry into the next one.
  // Equality is allowed because clamping can swallow the step: seconds fields 30 and 31 both give
  // 59.
  for (const uint16_t later : raised) {
    fuzz::require(dosToHostTime(later, date) >= host, "a later time went back");
  }
  const uint16_t laterDates[] = {
      static_cast<uint16_t>((date & 0x1F) < 0x1F ? date + 1 : date),
      static_cast<uint16_t>(((date >> 5) & 0x0F) < 0x0F ? date + (1 << 5) : date),
      static_cast<uint16_t>((date >> 9) < 0x7F ? date + (1 << 9) : date)};
  // Raising the month or year can pull the day down and still move forward: 31 January goes to the
  // end of February, and 29 February 1980 to 28 February 1981.
  for (const uint16_t later : laterDates) {
    fuzz::require(dosToHostTime(time, later) >= host, "a later date went back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Words are read low byte first: 21h 00h is 0021h, which as a date is 1980-01-01.
  const auto word = [&](size_t at) { return static_cast<uint16_t>(data[at] | (data[at + 1] << 8)); };
  const uint16_t time = word(0);
  const uint16_t date = word(2);
  checkOne(time, date);
  if (size < 8) return 0;
  const uint16_t otherTime = word(4);
  const uint16_t otherDate = word(6);
  checkOne(otherTime, otherDate);
  // Only valid pairs are compared, because clamping maps different packed values to one time and
  // would break the equality half of the check.
  if (valid(time, date) && valid(otherTime, otherDate)) {
    // With the date in the high half, the fields run from year down to seconds, so comparing the
    // numbers compares the times.
    const uint32_t a = uint32_t{date} << 16 | time;
    const uint32_t b = uint32_t{otherDate} << 16 | otherTime;
    const time_t ta = dosToHostTime(time, date);
    const time_t tb = dosToHostTime(otherTime, otherDate);
    fuzz::require((a < b) == (ta < tb) && (a == b) == (ta == tb), "packed order is not time order");
  }
  return 0;
}
