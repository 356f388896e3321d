#pragma once
// Start-up and shutdown of the door session: the configuration file, the
// local logon or the BBS's drop file, the caller's port, the screen; and
// EndSession, the exit handler that gives the port and the screen back.

#include "runtime/short_string.h"

namespace quorvane {

namespace pc {
class Pc;
}
class DoorConsole;
class LocalConsole;
class Multitasker;
class SerialDriver;
class StatusLine;
struct DoorSession;
struct ProgramArguments;

class SessionStartup {
 public:
  SessionStartup(pc::Pc& pc, const ProgramArguments& args, LocalConsole& console,
                 DoorSession& session, SerialDriver& serial, StatusLine& statusLine,
                 DoorConsole& io, Multitasker& multitasker)
      : pc_(pc),
        args_(args),
        console_(console),
        session_(session),
        serial_(serial),
        statusLine_(statusLine),
        io_(io),
        multitasker_(multitasker) {}

  // From here on, every end of the program runs EndSession.
  void InstallExitHandler() { exitHandlerInstalled_ = true; }
  bool exitHandlerInstalled() const { return exitHandlerInstalled_; }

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

  pc::Pc& pc_;
  const ProgramArguments& args_;
  LocalConsole& console_;
  DoorSession& session_;
  SerialDriver& serial_;
  StatusLine& statusLine_;
  DoorConsole& io_;
  Multitasker& multitasker_;
  bool exitHandlerInstalled_ = false;
};

}  // namespace quorvane
