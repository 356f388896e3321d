#pragma once
// Time as the host gives it. The emulated PC derives its tick count and time
// of day from here and from nowhere else, so a simulated clock moves only when
// a test (or idling) moves it.

#include <cstdint>

namespace quorvane::host {

struct TimeOfDay {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds on a clock that never goes back; the origin is arbitrary.
  virtual int64_t MonotonicMicros() = 0;
  // The local wall-clock time of day.
  virtual TimeOfDay LocalTime() = 0;
};

}  // namespace quorvane::host
