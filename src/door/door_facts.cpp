#include "door/door_facts.h"

#include <algorithm>

#include "door/door_session.h"
#include "door/key_wait.h"
#include "pc/host_text.h"
#include "pc/pc.h"

namespace quorvane {

void DoorFacts::Describe(host::SessionFacts& facts) {
  const DoorSession& session = session_;
  pc::TextToHost(session.userName.data(), session.userName.size(), facts.caller,
                 sizeof(facts.caller));
  pc::TextToHost(session.bbsType.data(), session.bbsType.size(), facts.bbs, sizeof(facts.bbs));
  facts.comPort = session.comPort;
  facts.remote = session.remote();
  // Asked from inside the host, between two machine accesses: the time comes
  // from the host's clock, not through the machine.
  const pc::SysopService sysop = pc_.sysop();
  // A line typed at the local keyboard (the local logon) waits in the BIOS.
  const int64_t biosWaitSince = pc_.keyWaitSinceMicros();
  if (biosWaitSince >= 0)
    facts.secondsWaiting = static_cast<int>((sysop.MonotonicMicros() - biosWaitSince) / 1'000'000);
  // The clock of the session starts once the drop file is read; nothing is used before.
  facts.minutesLeft = session.minutesAllowed;
  if (!session.sessionStarted) return;
  const host::TimeOfDay now = sysop.LocalTime();
  facts.minutesOn = MinutesUsedAt(session, now);
  facts.minutesLeft = std::max(0, session.minutesAllowed - facts.minutesOn);
  const int32_t since = keyWait_.waitingSince();
  if (since >= 0)
    facts.secondsWaiting = ElapsedSeconds(since, SecondsOfDay(now.hour, now.minute, now.second));
}

}  // namespace quorvane
