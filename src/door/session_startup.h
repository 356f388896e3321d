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
  // Two bells and the message on the local screen only; ends the program, code 0.
  [[noreturn]] void FailStartup(const ShortString& message);
  // A message for the sysop on the local screen only (and on standard error
  // when headless), kept above the status rows.
  void ShowMessage(const ShortString& message);

 private:
  // A local session: the host tells a sysop without a terminal how to attach.
  void AwaitLocalSysop();
  void LocalLogon();
  void ReadDropFile(const ShortString& bbsType);

  Door& door_;
};

}  // namespace quorvane
