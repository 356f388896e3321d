#pragma once
// What the door tells the sysop's side of the host, and asks of it, beside the
// emulated hardware: a line for the sysop's log, the wait for a sysop who can
// only attach, and the host's clock for the session's facts. None of these is
// an access point, so the host may ask for them between two machine accesses.

#include <cstdint>

#include "host/clock.h"

namespace quorvane::host {
struct Host;
}  // namespace quorvane::host

namespace quorvane::pc {

class SysopService {
 public:
  explicit SysopService(const host::Host& host) : host_(host) {}

  // A line for the sysop (UTF-8): an attached viewer is told at the end, and
  // the terminal puts it on standard error unless that is the screen.
  void Report(const char* utf8Line) const;
  // A local session starts: without a terminal its sysop can only attach.
  void AwaitSysop() const;
  int64_t MonotonicMicros() const;
  host::TimeOfDay LocalTime() const;

 private:
  const host::Host& host_;
};

}  // namespace quorvane::pc
