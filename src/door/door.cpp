#include "door/door.h"

#include "pc/host_text.h"

namespace quorvane {

ProgramArguments ProgramArguments::From(int argc, const char* const* argv) {
  ProgramArguments arguments;
  for (int i = 1; i < argc && arguments.count < kMax; ++i) {
    // The PC's command line is code page 437: what the sysop typed in UTF-8
    // is held as its characters (the DOS layer finds a file by either
    // spelling), so messages show it as typed. Text without such a form keeps
    // its bytes.
    char typed[ShortString::kCapacity + 1];
    const bool held = pc::TextFromHost(argv[i], typed, sizeof(typed));
    arguments.values[arguments.count++] = ShortString(held ? typed : argv[i]);
  }
  return arguments;
}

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
      startup(*this),
      sharedFiles(machine) {
  io.SetLocalKeyHandler(sysopKeys);
  chat.SetLocalKeyHandler(sysopKeys);
}

void Door::ReportToSysop(const ShortString& message) {
  char utf8[ShortString::kCapacity * 3 + 1];
  pc::TextToHost(message.data(), message.size(), utf8, sizeof(utf8));
  ReportLineToSysop(utf8);
}

void Door::ReportLineToSysop(const char* utf8) {
  pc.sysop().Report(utf8);
}

}  // namespace quorvane
