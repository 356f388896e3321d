#include "door/sysop_keys.h"

#include "door/door.h"
#include "runtime/program_halt.h"

namespace quorvane {

uint8_t SysopKeys::HandleLocalKey() {
  const uint8_t key = door_.console.ReadKey();
  if (key != 0) return key;
  switch (door_.console.ReadKey()) {
    case host::scan::kAltD:
      DropToDos();
      break;
    case host::scan::kF6:
      door_.session.minutesAllowed = static_cast<int16_t>(door_.session.minutesAllowed - 5);
      door_.statusLine.UpdateStatusLine(false);
      break;
    case host::scan::kF7:
      door_.session.minutesAllowed = static_cast<int16_t>(door_.session.minutesAllowed + 5);
      door_.statusLine.UpdateStatusLine(false);
      break;
    case host::scan::kF9:
      Halt(0);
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

void SysopKeys::DropToDos() {}

void SysopKeys::RepaintScreen(const uint8_t*, int16_t, int16_t, int16_t, int16_t) {}

}  // namespace quorvane
