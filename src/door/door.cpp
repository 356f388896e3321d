#include "door/door.h"

#include "host/cp437.h"

namespace quorvane {

ProgramArguments ProgramArguments::From(int argc, const char* const* argv) {
  ProgramArguments arguments;
  for (int i = 1; i < argc && arguments.count < kMax; ++i)
    arguments.values[arguments.count++] = ShortString(argv[i]);
  return arguments;
}

Door::Door(pc::Pc& machine, const ProgramArguments& arguments)
    : pc(machine),
      args(arguments),
      console(machine),
      ansi(console),
      serial(machine, session),
      statusLine(*this),
      io(*this),
      multitasker(machine),
      screenBlocks(*this),
      sysopKeys(*this),
      chat(*this),
      startup(*this),
      sharedFiles(machine),
      records(*this) {}

void Door::ReportToSysop(const ShortString& message) {
  host::SysopTerminal* terminal = pc.host().terminal;
  char utf8[ShortString::kCapacity * 3 + 1];
  host::Cp437ToUtf8(message.data(), message.size(), utf8, sizeof(utf8));
  // An attached viewer is told at the end, whether or not the door has a terminal.
  if (host::SessionConsole* sysopConsole = pc.host().console) sysopConsole->NoteMessage(utf8);
  if (!terminal || terminal->Attached()) return;
  terminal->ReportToSysop(utf8);
}

}  // namespace quorvane
