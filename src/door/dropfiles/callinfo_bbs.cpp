#include "door/door_session.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "door/sysop_report.h"
#include "pc/pc.h"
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

// Line 2 names the speed by a code. Past the table, BBSes write 6 for 38400
// and 7 for a rate they have no code for, for a caller on the line all the
// same: such a code is a remote caller, at 38400 or at the figure a socket
// shows when no speed is given.
struct SpeedCode {
  int32_t code;
  int32_t baudRate;
};
constexpr SpeedCode kSpeedCodes[] = {
    {0, 2400}, {1, 300}, {2, 1200}, {3, 9600}, {4, 19200}, {5, 0}, {6, 38400},
};
constexpr int32_t kLastTableCode = 5;
constexpr int32_t kSpeedOfOtherCodes = 115200;

// The code of line 2 as read, for the sysop's note once the file is read.
int32_t gSpeedCodeRead = 0;

void ApplySpeedCode(int32_t code, DoorSession& session) {
  gSpeedCodeRead = code;
  session.baudRate = kSpeedOfOtherCodes;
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

void ReadCallinfoBbs(const DropFileParts& parts) {
  ReadTextDropFile(parts, kCallinfoBbs, ReadLines);
  if (gSpeedCodeRead >= 0 && gSpeedCodeRead <= kLastTableCode) return;
  ReportToSysop(parts.pc, ShortString("CALLINFO.BBS speed code ") + DecimalText(gSpeedCodeRead) +
                              " is past the table: a remote caller at " +
                              DecimalText(parts.session.baudRate));
}

}  // namespace quorvane
