#include "door/sysop_keys.h"

#include <algorithm>

#include "console/local_console.h"
#include "door/door_console.h"
#include "door/door_session.h"
#include "door/screen_blocks.h"
#include "door/status_line.h"
#include "door/sysop_chat.h"
#include "halt/program_halt.h"
#include "pc/pc.h"

namespace quorvane {
namespace {

constexpr int kYellow = 14;
constexpr uint8_t kLightGreyOnBlack = 0x07;

// The sysop's time changes stop at the ends of the 16-bit range: a wrap would
// turn time given into time taken away, and the other way round.
int16_t AddMinutes(int16_t minutes, int change) {
  // The sum is taken in int, so 32766 + 5 reaches the clamp as 32771 and comes back as 32767.
  return static_cast<int16_t>(std::clamp(minutes + change, -32768, 32767));
}

}  // namespace

uint8_t SysopKeys::HandleLocalKey() {
  const uint8_t key = console_.ReadKey();
  if (key != 0) return key;
  switch (console_.ReadKey()) {
    case host::scan::kAltD:
      DropToDos();
      break;
    case host::scan::kF6:
      session_.minutesAllowed = AddMinutes(session_.minutesAllowed, -5);
      statusLine_.UpdateStatusLine(false);
      break;
    case host::scan::kF7:
      session_.minutesAllowed = AddMinutes(session_.minutesAllowed, 5);
      statusLine_.UpdateStatusLine(false);
      break;
    case host::scan::kF9:
      Halt(0, "ended by the sysop (F9)");
    case host::scan::kF10:
      if (!session_.chatActive) chat_.SysopChat();
      break;
    case host::scan::kHome:
      statusLine_.statusHelpShown = !statusLine_.statusHelpShown;
      statusLine_.UpdateStatusLine(true);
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
  if (!pc_.process().GetCurrentDirectory(0, below, sizeof(below)).ok()) return false;
  directory = ShortString::OfByte(static_cast<uint8_t>('A' + drive));
  directory += ":\\";
  directory += below;
  return true;
}

void SysopKeys::DropToDos() {
  LocalConsole& console = console_;
  DoorConsole& io = io_;
  pc::Pc& pc = pc_;

  const int16_t column = static_cast<int16_t>(console.WhereX());
  const int16_t row = static_cast<int16_t>(console.WhereY());
  const int16_t foreground = static_cast<int16_t>(io.CurrentForeground());
  const int16_t background = static_cast<int16_t>(io.CurrentBackground());
  screenBlocks_.SaveScreenBlock(1, 1, 80, 25, shellScreen_);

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

  screenBlocks_.RestoreScreenBlock(1, 1, 80, 25, shellScreen_);
  console.GotoXY(column, row);
  io_.RepaintScreen(shellScreen_, column, row, foreground, background);
}

}  // namespace quorvane
