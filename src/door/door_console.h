#pragma once
// The door's output: every text for the caller is rendered on the sysop's
// screen through the local ANSI interpreter and, in a remote session, sent to
// the caller byte for byte. The wait for a key is KeyWait's.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

class LocalAnsi;
class LocalConsole;
class SerialDriver;
class StatusLine;
struct DoorSession;

class DoorConsole {
 public:
  DoorConsole(LocalConsole& console, const DoorSession& session, LocalAnsi& ansi,
              SerialDriver& serial, StatusLine& statusLine)
      : console_(console),
        session_(session),
        ansi_(ansi),
        serial_(serial),
        statusLine_(statusLine) {}

  void DoorWrite(const ShortString& text);
  void DoorWriteLn(const ShortString& text);
  void DoorWriteNumber(int16_t n);
  void SetColor(int foreground, int background);
  void ClearScreen();
  void DoorGotoXY(int16_t column, int16_t row);
  int CurrentForeground() const;
  int CurrentBackground() const;
  static ShortString BuildSgr(uint8_t attribute);
  // ESC [2J ESC [H: clears a BBS terminal and a VT-type one alike.
  static ShortString ClearAndHome();
  void SendText(const ShortString& text);
  // A saved screen (rows 1..23) painted again on both sides, cursor and
  // colour as given.
  void RepaintScreen(const uint8_t* buffer, int16_t column, int16_t row, int16_t foreground,
                     int16_t background);

 private:
  LocalConsole& console_;
  const DoorSession& session_;
  LocalAnsi& ansi_;
  SerialDriver& serial_;
  StatusLine& statusLine_;
};

}  // namespace quorvane
