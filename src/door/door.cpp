#include "door/door.h"

#include "door/sysop_report.h"

namespace quorvane {

Door::Door(pc::Pc& machine, const ProgramArguments& arguments)
    : pc(machine),
      args(arguments),
      console(machine),
      ansi(console),
      serial(machine),
      statusLine(machine, console, session),
      multitasker(machine),
      io(console, session, ansi, serial, statusLine, multitasker),
      screenBlocks(machine, console, session),
      chat(console, session, ansi, serial, statusLine, io, screenBlocks),
      sysopKeys(machine, console, session, statusLine, io, screenBlocks, chat),
      startup(machine, args, console, session, serial, statusLine, io, multitasker),
      sharedFiles(machine) {
  io.SetLocalKeyHandler(sysopKeys);
  chat.SetLocalKeyHandler(sysopKeys);
}

void Door::ReportToSysop(const ShortString& message) {
  quorvane::ReportToSysop(pc, message);
}

}  // namespace quorvane
