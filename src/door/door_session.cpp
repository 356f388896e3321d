/*
 * Turns the session's start and a time of day into minutes used and left, both by way of seconds
 * since midnight.
 */
#include "door/door_session.h"

#include "console/local_console.h"
#include "runtime/number_text.h"

namespace quorvane {

int32_t SecondsOfDay(int hour, int minute, int second) {
  return hour * 3600 + minute * 60 + second;
}

int32_t ElapsedSeconds(int32_t from, int32_t to) {
  // 86400 is one day: from 86100 (23:55:00) to 300 (00:05:00) gives 300 + 86400 - 86100 = 600.
  return to >= from ? to - from : to + 86400 - from;
}

int16_t MinutesUsed(const DoorSession& session, LocalConsole& console) {
  return MinutesUsedAt(session, console.TimeOfDay());
}

int16_t MinutesUsedAt(const DoorSession& session, const host::TimeOfDay& now) {
  const int32_t start = SecondsOfDay(session.sessionStart.hour, session.sessionStart.minute,
                                     session.sessionStart.second);
  // Two valid times of day give at most 86399 / 60 = 1439, so the cast loses nothing.
  return static_cast<int16_t>(
      ElapsedSeconds(start, SecondsOfDay(now.hour, now.minute, now.second)) / 60);
}

int16_t MinutesLeft(const DoorSession& session, LocalConsole& console) {
  return ClampToInt16(session.minutesAllowed - MinutesUsed(session, console));
}

}  // namespace quorvane
