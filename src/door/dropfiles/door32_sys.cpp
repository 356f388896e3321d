#include "door/door_session.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "pc/pc.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr DropFileNames kDoor32Sys = {
    .reader = "ReadDoor32Sys",
    .lookedFor = "door32.sys",
    .opened = "DOOR32.SYS",
    .notFound = "DOOR32.SYS not found!",
    .openFailure = "DOOR32.SYS!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "DOOR32.SYS!",
};

enum CommType : int32_t { kLocal = 0, kSerial = 1, kTelnet = 2 };

// The figure a remote line shows when the BBS gives no speed: the line is a
// socket or a descriptor whose rate the door does not set.
constexpr int32_t kNominalSpeed = 115200;

void ReadLines(FieldReader& reader, DoorSession& session) {
  const int32_t commType = ReadNumberLine(reader);                // 1
  const int32_t handle = ReadNumberLine(reader);                  // 2
  const int32_t speed = ReadNumberLine(reader);                   // 3
  reader.SkipLine();                                              // 4 BBS name
  ReadNumberLine(reader);                                         // 5 user record
  session.userName = reader.ReadTextField();                      // 6 real name
  reader.SkipLine();                                              // 7 handle
  session.securityLevel = ClampToInt16(ReadNumberLine(reader));   // 8
  session.minutesAllowed = ClampToInt16(ReadNumberLine(reader));  // 9
  session.ansiEnabled = ReadNumberLine(reader) >= 1;              // 10 emulation
  ReadNumberLine(reader);                                         // 11 node

  if (commType == kSerial || commType == kTelnet) {
    // The handed-over descriptor is the caller's line, on COM1.
    session.comPort = 1;
    session.baudRate = speed > 0 ? speed : kNominalSpeed;
    session.inheritedLineHandle = handle;
    session.inheritedLineTelnet = commType == kTelnet;
  } else {
    session.comPort = 0;
    session.baudRate = 0;
  }
}

}  // namespace

// A BBS with no descriptor to pass (handle -1) offers the caller's line some
// other way, such as a loopback port it listens on: the sysop names that line.
constexpr int32_t kNoHandle = -1;
constexpr const char* kOfferedLine = "QUORVANE_COM1";

void ReadDoor32Sys(const DropFileParts& parts) {
  ReadTextDropFile(parts, kDoor32Sys, ReadLines);
  DoorSession& session = parts.session;
  if (session.baudRate == 0) return;  // a local session: no handle
  if (session.inheritedLineHandle == kNoHandle) {
    if (!parts.pc.process().GetEnvironment(kOfferedLine))
      parts.startup.FailStartup(ShortString("\xFE ERROR: DOOR32.SYS handle -1 needs ") +
                                kOfferedLine + " (such as tcp:127.0.0.1:PORT)");
    return;  // COM1 is that line
  }
  // A handle that is not the caller's would take the caller's byte stream to
  // the sysop's terminal or into the door's own workings.
  if (const char* fault = parts.pc.AttachInheritedLine(session.comPort, session.inheritedLineHandle,
                                                       session.inheritedLineTelnet))
    parts.startup.FailStartup(ShortString("\xFE ERROR: DOOR32.SYS handle ") +
                              DecimalText(session.inheritedLineHandle) +
                              " is not the caller's line: " + fault);
}

}  // namespace quorvane
