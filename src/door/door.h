#pragma once
// One run of the door: the emulated PC it runs on, the command line, and the
// parts of the session. Door is the composition root: it builds each part
// from the parts that part calls, so the members are declared in the order
// they can be built, and it hands the sysop's keys to the waits built before
// them.

#include "console/local_console.h"
#include "door/door_console.h"
#include "door/door_session.h"
#include "door/local_ansi.h"
#include "door/multitasker.h"
#include "door/screen_blocks.h"
#include "door/session_startup.h"
#include "door/status_line.h"
#include "door/sysop_chat.h"
#include "door/sysop_keys.h"
#include "pc/pc.h"
#include "runtime/short_string.h"
#include "serial/serial_driver.h"
#include "sharedfile/shared_file_driver.h"

namespace quorvane {

// The command line as DOS hands it over: ParamCount and ParamStr(1..).
struct ProgramArguments {
  static constexpr int kMax = 8;
  int count = 0;
  ShortString values[kMax];
  // 1-based, as ParamStr; empty past the end.
  const ShortString& operator[](int index) const {
    static const ShortString kEmpty;
    return index >= 1 && index <= count ? values[index - 1] : kEmpty;
  }
  static ProgramArguments From(int argc, const char* const* argv);
};

class Door {
 public:
  Door(pc::Pc& machine, const ProgramArguments& arguments);
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // From here on, every end of the program runs EndSession.
  void InstallExitHandler() { exitHandlerInstalled_ = true; }
  bool exitHandlerInstalled() const { return exitHandlerInstalled_; }
  // A message that ends the door also goes to standard error when that is not
  // the terminal showing the local screen, so the BBS's log tells why the
  // door ended. Code page 437, sent on as UTF-8.
  void ReportToSysop(const ShortString& message);
  // The same for a line the host wrote (UTF-8).
  void ReportLineToSysop(const char* utf8Line);

  pc::Pc& pc;
  const ProgramArguments args;
  LocalConsole console;
  DoorSession session;
  LocalAnsi ansi;
  SerialDriver serial;
  StatusLine statusLine;
  Multitasker multitasker;
  DoorConsole io;
  ScreenBlocks screenBlocks;
  Chat chat;
  SysopKeys sysopKeys;
  SessionStartup startup;
  SharedFileDriver sharedFiles;

 private:
  bool exitHandlerInstalled_ = false;
};

}  // namespace quorvane
