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
  // The same for a file not found at `dosPath`: standard error also says
  // where on this machine it was looked for, and by which setting.
  [[noreturn]] void FailStartupLookingFor(const ShortString& message, const ShortString& dosPath);
  // A message for the sysop on the local screen only (and on standard error
  // when headless), kept above the status rows.
  void ShowMessage(const ShortString& message);

 private:
  // A local session: the host tells a sysop without a terminal how to attach.
  void AwaitLocalSysop();
  void LocalLogon();
  void ReadDropFile(const ShortString& bbsType);
  [[noreturn]] void FailStartup(const ShortString& message, const char* utf8Note);

  Door& door_;
};

}  // namespace quorvane
