#pragma once
// The host clock on Linux: CLOCK_MONOTONIC for intervals, the local time zone
// for the time of day.

#include "host/clock.h"

namespace quorvane::host {

class LinuxClock : public Clock {
 public:
  int64_t MonotonicMicros() override;
  TimeOfDay LocalTime() override;
};

}  // namespace quorvane::host
