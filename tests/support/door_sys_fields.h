#pragma once
// The 20 lines of a DOOR.SYS in file order, with a local caller's values.
// Header-only with nothing but the standard library, so that the fuzz targets,
// which build without the test support library, write the same file.

#include <string>
#include <vector>

namespace quorvane::testing {

struct DoorSysFields {
  std::string comPort = "COM0:";  // 1, read
  std::string speed = "0";        // 2, read unless COM0
  std::string dataBits = "8";
  std::string nodeNumber = "1";  // 4, read as a number
  std::string speedLocked = "Y";
  std::string screenOn = "Y";
  std::string printerOn = "Y";
  std::string pageBell = "Y";
  std::string callerAlarm = "1";
  std::string userName = "JOHN DOE";  // 10, read
  std::string location = "SOMEWHERE";
  std::string homePhone = "555-1212";
  std::string dataPhone = "555-1212";
  std::string password = "PASSWORD";
  std::string securityLevel = "0";  // 15, read
  std::string timesOn = "1";
  std::string lastCall = "01/01/95";
  std::string secondsLeft = "3600";
  std::string minutesLeft = "60";  // 19, read
  std::string graphics = "GR";     // 20, read: GR is ANSI
};

inline std::vector<std::string> DoorSysLines(const DoorSysFields& f) {
  return {f.comPort,  f.speed,     f.dataBits,    f.nodeNumber,  f.speedLocked,
          f.screenOn, f.printerOn, f.pageBell,    f.callerAlarm, f.userName,
          f.location, f.homePhone, f.dataPhone,   f.password,    f.securityLevel,
          f.timesOn,  f.lastCall,  f.secondsLeft, f.minutesLeft, f.graphics};
}

// The file: each line ended by CR LF.
inline std::string DoorSysText(const DoorSysFields& fields) {
  std::string text;
  for (const std::string& line : DoorSysLines(fields)) text += line + "\r\n";
  return text;
}

}  // namespace quorvane::testing
