#pragma once
// The door's console: every text for the caller is rendered on the sysop's
// screen through the local ANSI interpreter and, in a remote session, sent to
// the caller byte for byte. GetKey is the one place the door waits; while it
// waits it watches the carrier, the time limit and inactivity.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

class LocalAnsi;
class LocalConsole;
class LocalKeyHandler;
class Multitasker;
class SerialDriver;
class StatusLine;
struct DoorSession;

// DEL (7Fh), which many terminals send for the Backspace key, edits typed text
// exactly as BS does.
constexpr uint8_t AsEditingKey(uint8_t key) {
  return key == 0x7F ? 0x08 : key;
}

class DoorConsole {
 public:
  DoorConsole(LocalConsole& console, const DoorSession& session, LocalAnsi& ansi,
              SerialDriver& serial, StatusLine& statusLine, Multitasker& multitasker)
      : console_(console),
        session_(session),
        ansi_(ansi),
        serial_(serial),
        statusLine_(statusLine),
        multitasker_(multitasker) {}
  // The sysop's keys, built after this console; set once before any wait.
  void SetLocalKeyHandler(LocalKeyHandler& keys) { localKeys_ = &keys; }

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
  uint8_t GetKey();
  // Typed text that is not a number (and not blank), or a number beyond 16
  // bits, reads as kNotANumber, which no menu lists, so the caller is told
  // instead of the menu quitting or taking another entry.
  int16_t InputNumber();
  // Seconds of the day at which GetKey began waiting for the key it is
  // waiting for, or -1 while it is not waiting.
  int32_t waitingSince() const { return waitingSince_; }
  static constexpr int16_t kNotANumber = -1;

  static constexpr const char* kCarrierLost = "Loss of Carrier Detected!  Returning to BBS!";
  static constexpr const char* kInactivity = "Keyboard input time has expired!";
  static constexpr const char* kTimeExpired = "Sorry, your time has expired!";

 private:
  void WatchdogStep(int32_t& t0, int& ticks);
  [[noreturn]] void EndByWatchdog(const char* message, bool pause);
  int32_t SecondsNow();

  LocalConsole& console_;
  const DoorSession& session_;
  LocalAnsi& ansi_;
  SerialDriver& serial_;
  StatusLine& statusLine_;
  Multitasker& multitasker_;
  LocalKeyHandler* localKeys_ = nullptr;
  int32_t waitingSince_ = -1;
};

}  // namespace quorvane
