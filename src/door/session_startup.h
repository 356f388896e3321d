#pragma once
// Start-up and shutdown of the door session: the configuration file, the
// local logon or the BBS's drop file, the caller's port, the screen; and
// EndSession, the exit handler that gives the port and the screen back.

#include "runtime/short_string.h"

namespace quorvane {

class Door;

class SessionStartup {
 public:
  explicit SessionStartup(Door& door) : door_(door) {}

  void StartSession();
  void EndSession();
  void ReadConfiguration();
  [[noreturn]] void FailStartup(const ShortString& message);

 private:
  Door& door_;
};

}  // namespace quorvane
