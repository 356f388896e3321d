#pragma once
// The session's facts as the sysop's console shows them (`quorvane list`):
// who is on, from which BBS and port, how long they have been on and have
// left, and how long the door has been waiting for a key.

#include "host/session_console.h"

namespace quorvane {

class Door;

class DoorFacts : public host::SessionFactsSource {
 public:
  explicit DoorFacts(Door& door) : door_(door) {}
  void Describe(host::SessionFacts& facts) override;

 private:
  Door& door_;
};

}  // namespace quorvane
