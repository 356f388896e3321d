#pragma once
// The sysop's two status rows (24 and 25) on the local screen only: who is in
// the door, the program, the security level, the speed and the time used and
// left, or, toggled with HOME, the hot-key help. A text too long for its row
// (a long name, a time of four digits or more) stops at column 80: wrapping
// would scroll the two rows over each other.

#include <cstdint>

namespace quorvane {

class Door;

class StatusLine {
 public:
  explicit StatusLine(Door& door) : door_(door) {}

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

  Door& door_;
};

}  // namespace quorvane
