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
  // The caller's, in the local DOOR.SYS beside the configuration.
  int securityLevel = 0;
};

// Writes the configuration file, and NWORK/ and a local DOOR.SYS below the
// base when it is the run's directory; returns the base.
std::string WriteNodeFiles(DoorRun& run, const NodeFiles& files = {});

}  // namespace quorvane::testing
