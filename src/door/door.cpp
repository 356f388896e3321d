/*
 * Builds one run's parts in member order, handing earlier parts to later ones, then closes the one
 * loop that order cannot.
 */
#include "door/door.h"

namespace quorvane {

Door::Door(pc::Pc& machine, const ProgramArguments& arguments)
    : pc(machine),
      args(arguments),
      console(machine),
      ansi(console),
      serial(machine),
      statusLine(machine, console, session),
      multitasker(machine),
      io(console, session, ansi, serial, statusLine),
      keyWait(console, session, serial, statusLine, multitasker, io),
      screenBlocks(machine, console, session),
      chat(console, session, ansi, serial, statusLine, io, keyWait, screenBlocks),
      sysopKeys(machine, console, session, statusLine, io, screenBlocks, chat),
      startup(machine, args, console, session, serial, statusLine, io, multitasker),
      sharedFiles(machine) {
  // sysopKeys is built from chat, and chat from keyWait, so neither wait can take the handler in
  // its own constructor.
  keyWait.SetLocalKeyHandler(sysopKeys);
  chat.SetLocalKeyHandler(sysopKeys);
}

}  // namespace quorvane
