/*
 * Fills the session from a DORINFO1.DEF file, using ReadTextDropFile for everything but the line
 * table. The caller's name spans two lines and is joined here into the single userName.
 */
#include "door/door.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr DropFileNames kDorinfo1Def = {
    .reader = "ReadDorinfo1Def",
    .lookedFor = "dorinfo1.def",
    .opened = "dorinfo1.def",
    .notFound = "DORINFO1.DEF not found!",
    .openFailure = "DORINFO1.DEF!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "DORINFO1.DEF",
};

void ReadLines(FieldReader& reader, DoorSession& session) {
  reader.SkipLines(3);                                   // 1-3
  session.comPort = PortDigit(reader.ReadTextField());   // 4: "COM1"
  // The number ends before the text that follows it, so the sample line gives 9600 and the rest is
  // skipped.
  session.baudRate = ReadNumberLine(reader);             // 5: "9600 BAUD,N,8,1"
  reader.SkipLine();                                     // 6
  const ShortString firstName = reader.ReadTextField();  // 7
  const ShortString lastName = reader.ReadTextField();   // 8
  // The blank is added even when one of the two lines is empty.
  session.userName = firstName + " " + lastName;
  reader.SkipLine();                                              // 9
  // Compared as text, so only a line reading exactly 1 turns ANSI on.
  session.ansiEnabled = reader.ReadTextField() == "1";            // 10
  session.securityLevel = ClampToInt16(ReadNumberLine(reader));   // 11
  session.minutesAllowed = ClampToInt16(ReadNumberLine(reader));  // 12
}

}  // namespace

void ReadDorinfo1Def(Door& door) {
  ReadTextDropFile(door, kDorinfo1Def, ReadLines);
}

}  // namespace quorvane
