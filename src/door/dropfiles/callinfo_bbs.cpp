/*
 * Fills the session from a CALLINFO.BBS file. ReadCallinfoBbs passes its names and ReadLines to
 * ReadTextDropFile, which opens the file, runs the table and looks for a failed read afterwards.
 * Fields are found by position alone, so each call in ReadLines must consume exactly the lines
 * numbered beside it.
 */
#include "door/door.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr DropFileNames kCallinfoBbs = {
    .reader = "ReadCallinfoBbs",
    .lookedFor = "callinfo.bbs",
    .opened = "callinfo.bbs",
    .notFound = "CALLINFO.BBS not found!",
    .openFailure = "CALLINFO.BBS!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "CALLINFO.BBS!",
};

// Line 2 names the speed by a code; a code not in the table leaves the speed
// as it was.
struct SpeedCode {
  int32_t code;
  int32_t baudRate;
};
// Code 5 gives speed 0, which DoorSession::remote() takes as a local session.
constexpr SpeedCode kSpeedCodes[] = {
    {0, 2400}, {1, 300}, {2, 1200}, {3, 9600}, {4, 19200}, {5, 0},
};

void ApplySpeedCode(int32_t code, DoorSession& session) {
  for (const SpeedCode& entry : kSpeedCodes) {
    if (entry.code == code) session.baudRate = entry.baudRate;
  }
}

void ReadLines(FieldReader& reader, DoorSession& session) {
  session.userName = reader.ReadTextField();                      // 1
  ApplySpeedCode(NumberValue(reader.ReadTextField()), session);   // 2
  reader.SkipLine();                                              // 3
  session.securityLevel = ClampToInt16(ReadNumberLine(reader));   // 4
  session.minutesAllowed = ClampToInt16(ReadNumberLine(reader));  // 5
  // The match is exact: a line other than COLOR turns ANSI off.
  session.ansiEnabled = reader.ReadTextField() == "COLOR";        // 6
  reader.SkipLines(22);                                           // 7-28
  session.comPort = PortDigit(reader.ReadTextField());            // 29: "COM1"
  reader.SkipLines(5);                                            // 30-34
  // The value is dropped, but the line still goes through the number reader instead of being
  // skipped unread.
  ReadNumberLine(reader);                                         // 35
}

}  // namespace

void ReadCallinfoBbs(Door& door) {
  ReadTextDropFile(door, kCallinfoBbs, ReadLines);
}

}  // namespace quorvane
