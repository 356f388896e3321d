/*
 * Shows the message, then reports it to the sysop, and only then halts, since Halt never returns.
 */
#include "selector/fatal_error.h"

#include "door/door_console.h"
#include "door/sysop_report.h"
#include "halt/program_halt.h"

namespace quorvane {

void FatalError(DoorConsole& io, pc::Pc& pc, const ShortString& message) {
  io.SetColor(12, 0);
  io.DoorWriteLn(message);
  ReportToSysop(pc, message);
  Halt(1);
}

}  // namespace quorvane
