/*
 * Fills the session from DOOR.SYS, a text file whose fields are known only by their line numbers.
 * ReadDoorSys passes the names and ReadLines to the shared frame, which tests for the file, opens
 * it, runs ReadLines once and closes it, or ends the door with a message. ReadLines must consume
 * each line in turn, because one too few or too many shifts every later field.
 */
#include "door/door_session.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "pc/pc.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr DropFileNames kDoorSys = {
    .reader = "ReadDoorSys",
    .lookedFor = "door.sys",
    .opened = "door.sys",
    .notFound = "DOOR.SYS not found!",
    .openFailure = "DOOR.SYS!",
    .readFailurePrefix = "\xFE ERROR: Could not read from file: ",
    .readFailure = "DOOR.SYS",
};

void ReadLines(FieldReader& reader, DoorSession& session) {
  session.comPort = PortDigit(reader.ReadTextField());  // 1: "COM1:"
  if (session.comPort != 0) {
    session.baudRate = ReadNumberLine(reader);  // 2
  } else {
    reader.SkipLine();  // a local session: whatever speed line 2 gives
    session.baudRate = 0;
  }
  reader.SkipLine();                                              // 3
  ReadNumberLine(reader);                                         // 4
  reader.SkipLines(5);                                            // 5-9
  session.userName = reader.ReadTextField();                      // 10
  reader.SkipLines(4);                                            // 11-14
  session.securityLevel = ClampToInt16(ReadNumberLine(reader));   // 15
  reader.SkipLines(3);                                            // 16-18
  session.minutesAllowed = ClampToInt16(ReadNumberLine(reader));  // 19
  session.ansiEnabled = reader.ReadTextField() == "GR";           // 20
}

}  // namespace

void ReadDoorSys(const DropFileParts& parts) {
  ReadTextDropFile(parts, kDoorSys, ReadLines);
}

}  // namespace quorvane
