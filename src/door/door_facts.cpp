#include "door/door_facts.h"

#include <algorithm>

#include "door/door.h"
#include "host/cp437.h"

namespace quorvane {

void DoorFacts::Describe(host::SessionFacts& facts) {
  const DoorSession& session = door_.session;
  host::Cp437ToUtf8(session.userName.data(), session.userName.size(), facts.caller,
                    sizeof(facts.caller));
  host::Cp437ToUtf8(session.bbsType.data(), session.bbsType.size(), facts.bbs, sizeof(facts.bbs));
  facts.comPort = session.comPort;
  facts.remote = session.remote();
  // The clock of the session starts once the drop file is read; nothing is used before.
  facts.minutesLeft = session.minutesAllowed;
  if (!session.sessionStarted) return;
  // Asked from inside the host, between two machine accesses: the time comes
  // from the host's clock, not through the machine.
  const host::TimeOfDay now = door_.pc.host().clock->LocalTime();
  facts.minutesOn = MinutesUsedAt(session, now);
  facts.minutesLeft = std::max(0, session.minutesAllowed - facts.minutesOn);
  const int32_t since = door_.io.waitingSince();
  if (since >= 0)
    facts.secondsWaiting = ElapsedSeconds(since, SecondsOfDay(now.hour, now.minute, now.second));
}

}  // namespace quorvane
