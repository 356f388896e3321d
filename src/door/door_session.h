#pragma once
// The one record of the caller's visit: who the caller is, how they are
// connected, what their terminal takes, how long they may stay and when the
// visit began.

#include <cstdint>

#include "host/clock.h"
#include "runtime/short_string.h"

namespace quorvane {

class LocalConsole;

struct SessionStart {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

struct DoorSession {
  ShortString userName;
  ShortString programName;
  ShortString bbsType;  // line 1 of the configuration, as written
  bool ansiEnabled = true;
  int16_t securityLevel = 0;
  int32_t baudRate = 0;  // 0: a local session, no caller on a line
  int16_t minutesAllowed = 60;
  int32_t lockedBaud = 0;
  ShortString dropFileDir;
  int16_t irqOverride = 0;
  uint16_t videoSegment = 0xB800;
  bool chatActive = false;
  int16_t comPort = 0;
  SessionStart sessionStart;
  bool sessionStarted = false;  // sessionStart is set: the session's clock runs
  int16_t multitaskerKind = 0;
  // A caller's line the BBS handed over as an open descriptor (DOOR32.SYS):
  // it becomes the line behind comPort. -1 when there is none.
  int32_t inheritedLineHandle = -1;
  bool inheritedLineTelnet = false;

  bool remote() const { return baudRate != 0; }
};

// Whole seconds since midnight, 0..86399.
int32_t SecondsOfDay(int hour, int minute, int second);
// Seconds from `from` to `to`, across midnight when `to` is smaller.
int32_t ElapsedSeconds(int32_t from, int32_t to);

// Whole minutes since sessionStart, within one day.
int16_t MinutesUsed(const DoorSession& session, LocalConsole& console);
// The same at a time of day read elsewhere (no machine access).
int16_t MinutesUsedAt(const DoorSession& session, const host::TimeOfDay& now);
// minutesAllowed - MinutesUsed; 0 or negative once the allowance is used up.
int16_t MinutesLeft(const DoorSession& session, LocalConsole& console);

}  // namespace quorvane
