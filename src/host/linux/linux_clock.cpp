/*
 * Turns two clock_gettime() readings into a microsecond count for intervals and a broken-down
 * local time of day.
 */
#include "host/linux/linux_clock.h"

#include <time.h>

namespace quorvane::host {

int64_t LinuxClock::MonotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

TimeOfDay LinuxClock::LocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TimeOfDay t;
  t.hour = static_cast<uint8_t>(local.tm_hour);
  t.minute = static_cast<uint8_t>(local.tm_min);
  t.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second
  // Division truncates, so 987,654,321 ns gives 98 and the value stays within 0 to 99.
  t.hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
  return t;
}

}  // namespace quorvane::host
