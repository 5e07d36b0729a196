#include "dos/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace flopex {
namespace {

// Sets TZ for one test and puts back what the process had, so that tests
// after it (in the same process) read local time in the zone they expect.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ"); old != nullptr) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(DosTimeTest, UnpackAndHostTime) {
  const ScopedTimeZone utc("UTC");
  // 7 July 1995, 12:00:00
  const uint16_t date = static_cast<uint16_t>(((1995 - 1980) << 9) | (7 << 5) | 7);
  const uint16_t time = static_cast<uint16_t>(12 << 11);
  const DosDateTime d = unpackDosDateTime(time, date);
  EXPECT_EQ(d.year, 1995);
  EXPECT_EQ(d.month, 7);
  EXPECT_EQ(d.day, 7);
  EXPECT_EQ(d.hour, 12);
  EXPECT_EQ(dosToHostTime(time, date), 805118400);
  // Fields no calendar matches take the nearest valid value.
  struct Case {
    uint16_t time, date;
    time_t expected;
  };
  const Case cases[] = {
      {0x0000, 0x0000, 315532800},                                // 1980-01-01 00:00:00
      {0xFFFF, static_cast<uint16_t>((15 << 9) | (2 << 5) | 31), 794015999},  // 1995-02-28 23:59:59
      {static_cast<uint16_t>((24 << 11) | (60 << 5) | 30), static_cast<uint16_t>((15 << 9) | (13 << 5) | 0),
       817862399},                                                // 1995-12-01 23:59:59
      {0x0000, static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), 4354732800},  // 2107-12-31
  };
  for (const Case& c : cases) EXPECT_EQ(dosToHostTime(c.time, c.date), c.expected) << c.date;
}

}  // namespace
}  // namespace flopex
