/*
 * Turns text, colour, cursor and clear requests into bytes for both ends of the session. DoorWrite
 * renders locally first, then sends the same bytes if the session is remote; SetColor takes those
 * two steps itself. The current colour is not kept here but read back from the local console's
 * attribute.
 */
#include "door/door_console.h"

#include "console/local_console.h"
#include "door/door_session.h"
#include "door/local_ansi.h"
#include "door/status_line.h"
#include "halt/program_halt.h"
#include "runtime/number_text.h"
#include "serial/serial_driver.h"

namespace quorvane {
namespace {

constexpr int kLastRow = 23;
constexpr int kLastRowColumns = 78;  // the last two cells of row 23 would scroll the window

constexpr uint8_t kEsc = 0x1B;
// PC colour bits to the ANSI colour digit.
constexpr char kAnsiDigitOfPcColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

}  // namespace

// Neither renders locally nor asks whether a caller is connected; the callers here test remote()
// first.
void DoorConsole::SendText(const ShortString& text) {
  serial_.SendBytes(text.data(), text.size());
}

void DoorConsole::DoorWrite(const ShortString& text) {
  ansi_.RenderLocal(text);
  if (session_.remote()) SendText(text);
}

void DoorConsole::DoorWriteLn(const ShortString& text) {
  DoorWrite(text);
  // The line break goes out in grey on black so that a row scrolled in does not take the text's
  // background. The shift keeps the blink bit with the background: 9Eh splits into 14 and 9, and
  // SetColor rejoins them as 14 + 16 * 9.
  const uint8_t remembered = console_.TextAttribute();
  SetColor(7, 0);
  DoorWrite("\r\n");
  SetColor(remembered & 0x0F, remembered >> 4);
}

void DoorConsole::DoorWriteNumber(int16_t n) {
  DoorWrite(DecimalText(n));
}

// The leading 0 clears blink and bold, which are only added after it. 1Eh, yellow on blue, gives
// ESC [0;1;33;44m.
ShortString DoorConsole::BuildSgr(uint8_t attribute) {
  ShortString sgr = ShortString::OfByte(kEsc);
  sgr += "[0";
  if (attribute & 0x80) sgr += ";5";
  if (attribute & 0x08) sgr += ";1";
  sgr += ";3";
  sgr.push_back(static_cast<uint8_t>(kAnsiDigitOfPcColour[attribute & 0x07]));
  sgr += ";4";
  sgr.push_back(static_cast<uint8_t>(kAnsiDigitOfPcColour[(attribute >> 4) & 0x07]));
  sgr.push_back('m');
  return sgr;
}

void DoorConsole::SetColor(int foreground, int background) {
  if (!session_.ansiEnabled) return;
  const ShortString sgr = BuildSgr(static_cast<uint8_t>(foreground + 16 * background));
  ansi_.RenderLocal(sgr);
  if (session_.remote()) SendText(sgr);
}

ShortString DoorConsole::ClearAndHome() {
  // BBS terminals home the cursor on ESC [2J as ANSI.SYS did; a plain
  // terminal (xterm, a telnet client in a console) clears without moving
  // it, so the home is sent as well.
  ShortString clear = ShortString::OfByte(kEsc);
  clear += "[2J";
  clear.push_back(kEsc);
  clear += "[H";
  return clear;
}

void DoorConsole::ClearScreen() {
  if (session_.ansiEnabled) {
    DoorWrite(ClearAndHome());
  } else {
    DoorWrite(ShortString::OfByte(0x0C));
  }
  statusLine_.UpdateStatusLine(false);
}

// ANSI wants the row first: column 5, row 12 goes out as ESC [12;5H.
void DoorConsole::DoorGotoXY(int16_t column, int16_t row) {
  if (!session_.ansiEnabled) return;
  ShortString move = ShortString::OfByte(kEsc);
  move += "[";
  move += DecimalText(row);
  move += ";";
  move += DecimalText(column);
  move += "H";
  DoorWrite(move);
}

int DoorConsole::CurrentForeground() const {
  return console_.TextAttribute() & 0x0F;
}

int DoorConsole::CurrentBackground() const {
  return console_.TextAttribute() >> 4;
}

void DoorConsole::RepaintScreen(const uint8_t* buffer, int16_t column, int16_t row,
                                int16_t foreground, int16_t background) {
  SetColor(foreground, background);
  ClearScreen();
  uint8_t last = 0;
  for (int y = 1; y <= kLastRow; ++y) {
    // No line break is sent between rows: the 80th character wraps the cursor to the next one.
    const int columns = y == kLastRow ? kLastRowColumns : LocalConsole::kColumns;
    for (int x = 1; x <= columns; ++x) {
      // Two bytes a cell, character then attribute: column 3 of row 2 is at (80 + 2) * 2 = 164.
      const uint8_t* cell = buffer + ((y - 1) * LocalConsole::kColumns + (x - 1)) * 2;
      const uint8_t attribute = cell[1];
      if (session_.ansiEnabled && attribute != last) {
        last = attribute;
        DoorWrite(BuildSgr(attribute));
      }
      DoorWrite(ShortString::OfByte(cell[0]));
    }
  }
  SetColor(foreground, background);
  DoorWrite(" \b");
  DoorGotoXY(column, row);
}

}  // namespace quorvane
