#include "door/sysop_keys.h"

#include <algorithm>

#include "door/door.h"
#include "halt/program_halt.h"

namespace quorvane {
namespace {

constexpr int kYellow = 14;
constexpr uint8_t kLightGreyOnBlack = 0x07;
constexpr int kLastRow = 23;
constexpr int kLastRowColumns = 78;  // the last two cells of row 23 would scroll the window

// The sysop's time changes stop at the ends of the 16-bit range: a wrap would
// turn time given into time taken away, and the other way round.
int16_t AddMinutes(int16_t minutes, int change) {
  return static_cast<int16_t>(std::clamp(minutes + change, -32768, 32767));
}

}  // namespace

uint8_t SysopKeys::HandleLocalKey() {
  const uint8_t key = door_.console.ReadKey();
  if (key != 0) return key;
  switch (door_.console.ReadKey()) {
    case host::scan::kAltD:
      DropToDos();
      break;
    case host::scan::kF6:
      door_.session.minutesAllowed = AddMinutes(door_.session.minutesAllowed, -5);
      door_.statusLine.UpdateStatusLine(false);
      break;
    case host::scan::kF7:
      door_.session.minutesAllowed = AddMinutes(door_.session.minutesAllowed, 5);
      door_.statusLine.UpdateStatusLine(false);
      break;
    case host::scan::kF9:
      Halt(0, "ended by the sysop (F9)");
    case host::scan::kF10:
      if (!door_.session.chatActive) door_.chat.SysopChat();
      break;
    case host::scan::kHome:
      door_.statusLine.statusHelpShown = !door_.statusLine.statusHelpShown;
      door_.statusLine.UpdateStatusLine(true);
      break;
    default:
      break;
  }
  return 0;
}

// The current directory of the current drive as a full path, "C:\DIR".
// False when DOS could not give it.
bool SysopKeys::ReadCurrentDirectory(uint8_t drive, ShortString& directory) {
  char below[ShortString::kCapacity - 3 + 1];
  if (!door_.pc.process().GetCurrentDirectory(0, below, sizeof(below)).ok()) return false;
  directory = ShortString::OfByte(static_cast<uint8_t>('A' + drive));
  directory += ":\\";
  directory += below;
  return true;
}

void SysopKeys::DropToDos() {
  LocalConsole& console = door_.console;
  DoorConsole& io = door_.io;
  pc::Pc& pc = door_.pc;

  const int16_t column = static_cast<int16_t>(console.WhereX());
  const int16_t row = static_cast<int16_t>(console.WhereY());
  const int16_t foreground = static_cast<int16_t>(io.CurrentForeground());
  const int16_t background = static_cast<int16_t>(io.CurrentBackground());
  door_.screenBlocks.SaveScreenBlock(1, 1, 80, 25, shellScreen_);

  io.SetColor(kYellow, 0);
  io.DoorWriteLn("");
  io.DoorWriteLn("Your sysop has dropped to DOS.....");

  pc::Registers r;
  r.ax = 0x1900;
  pc.Int(0x21, r);
  const uint8_t drive = r.al();
  ShortString directory;
  const bool directoryKnown = ReadCurrentDirectory(drive, directory);

  console.SetTextAttribute(kLightGreyOnBlack);
  console.ClearWindow();
  console.WriteLine("Type EXIT to return to the door.....");

  // A command processor that cannot be started leaves no message: the
  // screen simply comes back.
  pc::DosProcess& dos = pc.process();
  if (const char* comspec = dos.GetEnvironment("COMSPEC")) dos.Exec(comspec);

  r.ax = 0x0E00;
  r.set_dl(drive);
  pc.Int(0x21, r);
  if (directoryKnown) {
    char path[ShortString::kCapacity + 1];
    const std::string_view text = directory.view();
    text.copy(path, text.size());
    path[text.size()] = 0;
    const pc::DosResult changed = dos.ChangeDirectory(path);
    if (!changed.ok()) Halt(changed.ax);
  }

  door_.screenBlocks.RestoreScreenBlock(1, 1, 80, 25, shellScreen_);
  console.GotoXY(column, row);
  RepaintScreen(shellScreen_, column, row, foreground, background);
}

void SysopKeys::RepaintScreen(const uint8_t* buffer, int16_t column, int16_t row,
                              int16_t foreground, int16_t background) {
  DoorConsole& io = door_.io;
  io.SetColor(foreground, background);
  io.ClearScreen();
  uint8_t last = 0;
  for (int y = 1; y <= kLastRow; ++y) {
    const int columns = y == kLastRow ? kLastRowColumns : LocalConsole::kColumns;
    for (int x = 1; x <= columns; ++x) {
      const uint8_t* cell = buffer + ((y - 1) * LocalConsole::kColumns + (x - 1)) * 2;
      const uint8_t attribute = cell[1];
      if (door_.session.ansiEnabled && attribute != last) {
        last = attribute;
        io.DoorWrite(DoorConsole::BuildSgr(attribute));
      }
      io.DoorWrite(ShortString::OfByte(cell[0]));
    }
  }
  io.SetColor(foreground, background);
  io.DoorWrite(" \b");
  io.DoorGotoXY(column, row);
}

}  // namespace quorvane
