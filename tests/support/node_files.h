#pragma once
// A BBS node's files for the selector, in a DoorRun's directory: the door
// configuration file naming that directory as the base (line 2), the caller's
// record NWORK/DOORS.TMP and the callers log NWORK/CALLERS.LOG.

#include <cstdint>
#include <string>

#include "support/door_run.h"

namespace quorvane::testing {

// 42 bytes: 0x30.. counting up, with `language` at offsets 10-11.
std::string DoorRecordBytes(int16_t language);

struct NodeFiles {
  std::string configurationName = "door.cfg";
  // Line 2; empty means the run's directory as a Linux path.
  std::string base;
  std::string doorRecord = DoorRecordBytes(1);
  std::string callersLog = "Caller: TEST USER\r\n";
  // The drop files are looked for in the base too: a local DOOR.SYS goes to
  // this path in the run's directory (by default DOOR.SYS when the base is
  // the run's directory), with the caller's security level.
  std::string doorSysAt;
  int securityLevel = 0;
};

// Writes the configuration file, NWORK/ below the base when it is the run's
// directory, and the local DOOR.SYS; returns the base.
std::string WriteNodeFiles(DoorRun& run, const NodeFiles& files = {});

}  // namespace quorvane::testing
