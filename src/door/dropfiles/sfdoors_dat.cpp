/*
 * Fills the session from SFDOORS.DAT, where a value's line number alone tells its meaning.
 * ReadSfdoorsDat only joins the names to ReadLines; the shared frame does the opening, closing and
 * failure messages. ReadLines runs forward once, so its reads and skips must add up to the line
 * numbers beside them.
 */
#include "door/door_session.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "pc/pc.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr DropFileNames kSfdoorsDat = {
    .reader = "ReadSfdoorsDat",
    .lookedFor = "sfdoors.dat",
    .opened = "sfdoors.dat",
    .notFound = "SFDOORS.DAT not found!",
    .openFailure = "SFDOORS.DAT!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "SFDOORS.DAT!",
};

void ReadLines(FieldReader& reader, DoorSession& session) {
  reader.SkipLine();                                               // 1
  session.userName = reader.ReadTextField();                       // 2
  reader.SkipLines(2);                                             // 3-4
  session.baudRate = ReadNumberLine(reader);                       // 5
  // PortDigit would not do here: a line holding just "1" is shorter than four characters and would
  // give 0.
  session.comPort = static_cast<int16_t>(ReadNumberLine(reader));  // 6: a plain number
  session.minutesAllowed = ClampToInt16(ReadNumberLine(reader));   // 7
  reader.SkipLines(2);                                             // 8-9
  session.ansiEnabled = reader.ReadTextField() == "TRUE";          // 10
  session.securityLevel = ClampToInt16(ReadNumberLine(reader));    // 11
  reader.SkipLines(12);                                            // 12-23
  // The value is dropped. After this the frame closes the file and looks once at whether the
  // reader failed.
  ReadNumberLine(reader);                                          // 24
}

}  // namespace

void ReadSfdoorsDat(const DropFileParts& parts) {
  ReadTextDropFile(parts, kSfdoorsDat, ReadLines);
}

}  // namespace quorvane
