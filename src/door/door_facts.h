#pragma once
// The session's facts as the sysop's console shows them (`quorvane list`):
// who is on, from which BBS and port, how long they have been on and have
// left, and how long the door has been waiting for a key.

#include "host/session_console.h"

namespace quorvane {

namespace pc {
class Pc;
}
struct DoorSession;
class KeyWait;

class DoorFacts : public host::SessionFactsSource {
 public:
  DoorFacts(pc::Pc& pc, const DoorSession& session, const KeyWait& keyWait)
      : pc_(pc), session_(session), keyWait_(keyWait) {}
  void Describe(host::SessionFacts& facts) override;

 private:
  pc::Pc& pc_;
  const DoorSession& session_;
  const KeyWait& keyWait_;
};

}  // namespace quorvane
