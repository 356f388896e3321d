#include "pc/sysop_service.h"

#include "host/host.h"

namespace quorvane::pc {

void SysopService::Report(const char* utf8Line) const {
  host::SysopTerminal* terminal = host_.terminal;
  // An attached viewer is told whether or not the door has a terminal.
  if (host::SessionConsole* sysopConsole = host_.console) sysopConsole->NoteMessage(utf8Line);
  if (terminal) terminal->ReportToSysop(utf8Line);
}

void SysopService::AwaitSysop() const {
  if (host::SessionConsole* sysopConsole = host_.console) sysopConsole->AwaitSysop();
}

int64_t SysopService::MonotonicMicros() const {
  return host_.clock->MonotonicMicros();
}

host::TimeOfDay SysopService::LocalTime() const {
  return host_.clock->LocalTime();
}

}  // namespace quorvane::pc
