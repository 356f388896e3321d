/*
 * Fills the session from TRIBBS.SYS by counting lines, through the same frame as the other text
 * drop files. The frame calls ReadLines after a successful open and checks for a failed read only
 * when it has returned, so the session fields may already be set when the door ends with a read
 * error.
 */
#include "door/door_session.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "pc/pc.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

// The presence test uses the lower-case name and the open the upper-case one, so both must lead to
// the same file.
constexpr DropFileNames kTribbsSys = {
    .reader = "ReadTribbsSys",
    .lookedFor = "tribbs.sys",
    .opened = "TRIBBS.SYS",
    .notFound = "TRIBBS.SYS not found!",
    .openFailure = "TRIBBS.SYS!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "TRIBBS.SYS!",
};

void ReadLines(FieldReader& reader, DoorSession& session) {
  reader.SkipLine();                                               // 1
  session.userName = reader.ReadTextField();                       // 2
  reader.SkipLine();                                               // 3
  session.securityLevel = ClampToInt16(ReadNumberLine(reader));    // 4
  reader.SkipLine();                                               // 5
  session.ansiEnabled = reader.ReadTextField() == "Y";             // 6
  session.minutesAllowed = ClampToInt16(ReadNumberLine(reader));   // 7
  reader.SkipLines(3);                                             // 8-10
  ReadNumberLine(reader);                                          // 11
  // The port comes before the speed here, and both lines are read as plain numbers.
  session.comPort = static_cast<int16_t>(ReadNumberLine(reader));  // 12
  session.baudRate = ReadNumberLine(reader);                       // 13
}

}  // namespace

void ReadTribbsSys(const DropFileParts& parts) {
  ReadTextDropFile(parts, kTribbsSys, ReadLines);
}

}  // namespace quorvane
