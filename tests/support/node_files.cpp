/*
 * Lays out a node's files in the run's directory before the program starts. An empty base selects
 * that directory and the complete set of files; a base given by the test gets only the
 * configuration, plus a DOOR.SYS if its place is named.
 */
#include "support/node_files.h"

#include "support/drop_file_text.h"

namespace quorvane::testing {

std::string DoorRecordBytes(int16_t language) {
  std::string bytes;
  for (int i = 0; i < 42; ++i) bytes.push_back(static_cast<char>(0x30 + i));
  // Low byte first: language 1 replaces 3A 3B with 01 00.
  bytes[10] = static_cast<char>(language & 0xFF);
  bytes[11] = static_cast<char>((language >> 8) & 0xFF);
  return bytes;
}

std::string WriteNodeFiles(DoorRun& run, const NodeFiles& files) {
  const std::string base = files.base.empty() ? run.dir.path() : files.base;
  run.dir.Write(files.configurationName, "GAP\r\n" + base + "\r\n\r\n\r\n0\r\n");
  if (files.base.empty()) {
    run.dir.Write("NWORK/DOORS.TMP", files.doorRecord);
    run.dir.Write("NWORK/CALLERS.LOG", files.callersLog);
  }
  // An explicit path wins whatever the base is.
  const std::string doorSys = !files.doorSysAt.empty() ? files.doorSysAt
                              : files.base.empty()     ? "DOOR.SYS"
                                                       : "";
  if (!doorSys.empty()) run.dir.Write(doorSys, LocalDoorSys("TEST USER", files.securityLevel));
  return base;
}

}  // namespace quorvane::testing
