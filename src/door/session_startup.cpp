#include "door/session_startup.h"

#include "door/door.h"
#include "runtime/program_halt.h"

namespace quorvane {

// For now every session is local with the initial session values; the
// configuration and drop files come with the start-up proper.
void SessionStartup::StartSession() {
  door_.session.multitaskerKind = door_.multitasker.DetectMultitasker();
  door_.InstallExitHandler();
  const host::TimeOfDay now = door_.console.TimeOfDay();
  door_.session.sessionStart = {now.hour, now.minute, now.second};
  LocalConsole& console = door_.console;
  console.SetSnowFreeAccess(false);
  console.SetTextAttribute(0x07);
  console.ClearWindow();
  console.SetWindow(1, 1, 80, 23);
  door_.statusLine.UpdateStatusLine(true);
}

void SessionStartup::EndSession() {
  door_.io.SetColor(7, 0);
  door_.serial.ClosePort();
  LocalConsole& console = door_.console;
  console.SetTextAttribute(0x07);
  console.SetWindow(1, 24, 80, 25);
  console.ClearWindow();
}

void SessionStartup::ReadConfiguration() {}

void SessionStartup::FailStartup(const ShortString& message) {
  LocalConsole& console = door_.console;
  console.WriteChar(0x07);
  console.WriteChar(0x07);
  console.WriteLine(message);
  Halt(0);
}

}  // namespace quorvane
