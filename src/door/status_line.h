#pragma once
// The sysop's two status rows (24 and 25) on the local screen only: who is in
// the door, the program, the security level, the speed and the time used and
// left, or, toggled with HOME, the hot-key help. A text too long for its row
// (a long name, a time of four digits or more) stops at column 80: wrapping
// would scroll the two rows over each other.

#include <cstdint>

namespace quorvane {

namespace pc {
class Pc;
}
class LocalConsole;
struct DoorSession;

class StatusLine {
 public:
  StatusLine(pc::Pc& pc, LocalConsole& console, const DoorSession& session)
      : pc_(pc), console_(console), session_(session) {}

  void UpdateStatusLine(bool clearFirst);
  void HideCursor();
  void ShowCursor();

  bool statusLineEnabled = true;
  bool statusHelpShown = false;
  uint16_t savedCursorShape = 0xFFFF;

 private:
  void ReadCursorShapeOnce();
  void WriteAt(int column, int row, const char* text);
  void DrawNormal();
  void DrawHelp();

  pc::Pc& pc_;
  LocalConsole& console_;
  const DoorSession& session_;
};

}  // namespace quorvane
