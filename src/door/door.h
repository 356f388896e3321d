#pragma once
// One run of the door: the emulated PC it runs on, the command line, and the
// parts of the session. Door is the composition root: it builds each part
// from the parts that part calls, so the members are declared in the order
// they can be built, and it hands the sysop's keys to the waits built before
// them.

#include "console/local_console.h"
#include "door/door_console.h"
#include "door/door_session.h"
#include "door/dropfiles/drop_files.h"
#include "door/key_wait.h"
#include "door/local_ansi.h"
#include "door/multitasker.h"
#include "door/program_arguments.h"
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

class Door {
 public:
  Door(pc::Pc& machine, const ProgramArguments& arguments);
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // From here on, every end of the program runs EndSession.
  void InstallExitHandler() { startup.InstallExitHandler(); }
  bool exitHandlerInstalled() const { return startup.exitHandlerInstalled(); }
  // The parts a drop-file reader is given.
  DropFileParts dropFileParts() { return {pc, session, startup}; }

  pc::Pc& pc;
  const ProgramArguments args;
  LocalConsole console;
  DoorSession session;
  LocalAnsi ansi;
  SerialDriver serial;
  StatusLine statusLine;
  Multitasker multitasker;
  DoorConsole io;
  KeyWait keyWait;
  ScreenBlocks screenBlocks;
  Chat chat;
  SysopKeys sysopKeys;
  SessionStartup startup;
  SharedFileDriver sharedFiles;
};

}  // namespace quorvane
