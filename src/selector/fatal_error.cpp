#include "selector/fatal_error.h"

#include "door/door.h"
#include "halt/program_halt.h"

namespace quorvane {

void FatalError(Door& door, const ShortString& message) {
  door.io.SetColor(12, 0);
  door.io.DoorWriteLn(message);
  door.ReportToSysop(message);
  Halt(1);
}

}  // namespace quorvane
