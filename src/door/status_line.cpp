/*
 * Draws the sysop's two rows through a temporary window, then gives cursor and colour back.
 * UpdateStatusLine hides the cursor, notes position and colour, sets the window to rows 24 and 25
 * and draws one of two layouts. The layouts count rows from that window, so their row 1 is screen
 * row 24. Afterwards the window is rows 1 to 23, whatever it was before.
 */
#include "door/status_line.h"

#include <algorithm>

#include "console/local_console.h"
#include "door/door_session.h"
#include "pc/pc.h"
#include "runtime/number_text.h"

namespace quorvane {

void StatusLine::ReadCursorShapeOnce() {
  // FFFFh means not read yet. The read has to come before the first hide, or the hidden shape
  // would be kept as the normal one.
  if (savedCursorShape != 0xFFFF) return;
  pc::Registers r;
  r.ax = 0x0300;
  r.bx = 0;
  pc_.Int(0x10, r);
  savedCursorShape = r.cx;
}

void StatusLine::HideCursor() {
  ReadCursorShapeOnce();
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = 0x2000;
  pc_.Int(0x10, r);
}

void StatusLine::ShowCursor() {
  ReadCursorShapeOnce();
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = savedCursorShape;
  pc_.Int(0x10, r);
}

void StatusLine::WriteAt(int column, int row, const char* text) {
  console_.GotoXY(column, row);
  console_.WriteWithinRow(text);
}

void StatusLine::DrawNormal() {
  LocalConsole& console = console_;
  const DoorSession& session = session_;
  console.GotoXY(2, 1);
  console.WriteWithinRow(session.userName + " ");
  // Centred on column 40: a name of 10 characters starts at 35.
  console.GotoXY(40 - session.programName.size() / 2, 1);
  console.WriteWithinRow(session.programName);
  const int16_t used = MinutesUsed(session, console);
  console.GotoXY(66, 1);
  console.WriteWithinRow(ShortString("Time On  : ") + DecimalText(used, 3));
  console.GotoXY(2, 2);
  console.WriteWithinRow(ShortString("Security Level: ") + DecimalText(session.securityLevel));
  WriteAt(33, 2, "[HOME] For Help");
  const ShortString speed = session.baudRate != 0
                                ? ShortString("(") + DecimalText(session.baudRate) + ")"
                                : ShortString("(LOCAL)");
  console.GotoXY(55 - speed.size() / 2, 2);
  console.WriteWithinRow(speed);
  // Five digits would lose their last one at column 80: the field moves left.
  const ShortString left =
      ShortString("Time Left :") + DecimalText(ClampToInt16(session.minutesAllowed - used), 3);
  // A three-digit time makes 14 characters and starts at 66; five digits make 16 and start at 65,
  // ending in column 80.
  console.GotoXY(std::min(66, 81 - left.size()), 2);
  console.WriteWithinRow(left);
}

void StatusLine::DrawHelp() {
  WriteAt(2, 1, "[F6] Take 5 Minutes");
  WriteAt(30, 1, "[ALT]+[D] Drop To DOS");
  WriteAt(65, 1, "[F9] Quit Door");
  WriteAt(2, 2, "[F7] Give 5 Minutes");
  WriteAt(30, 2, "[F10] Chat Mode");
}

void StatusLine::UpdateStatusLine(bool clearFirst) {
  if (!statusLineEnabled) return;
  LocalConsole& console = console_;
  HideCursor();
  const int column = console.WhereX();
  const int row = console.WhereY();
  const uint8_t attribute = console.TextAttribute();
  console.SetWindow(1, 24, 80, 25);
  console.SetTextAttribute(0x70);
  if (clearFirst) console.ClearWindow();
  if (statusHelpShown) {
    DrawHelp();
  } else {
    DrawNormal();
  }
  console.SetWindow(1, 1, 80, 23);
  // The position counts from the window's corner, so it is put back only after the window is.
  console.GotoXY(column, row);
  console.SetTextAttribute(attribute);
  ShowCursor();
}

}  // namespace quorvane
