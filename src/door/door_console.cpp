#include "door/door_console.h"

#include "door/door.h"
#include "halt/program_halt.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kCr = 0x0D;
// PC colour bits to the ANSI colour digit.
constexpr char kAnsiDigitOfPcColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Enter alone and blanks only are an empty answer, not a wrong one.
bool BlankOrNumber(const ShortString& text) {
  int start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  int32_t value = 0;
  return start == text.size() || ParseNumberToken(text.data() + start, text.size() - start, value);
}

}  // namespace

void DoorConsole::SendText(const ShortString& text) {
  door_.serial.SendBytes(text.data(), text.size());
}

void DoorConsole::DoorWrite(const ShortString& text) {
  door_.ansi.RenderLocal(text);
  if (door_.session.remote()) SendText(text);
}

void DoorConsole::DoorWriteLn(const ShortString& text) {
  DoorWrite(text);
  const uint8_t remembered = door_.console.TextAttribute();
  SetColor(7, 0);
  DoorWrite("\r\n");
  SetColor(remembered & 0x0F, remembered >> 4);
}

void DoorConsole::DoorWriteNumber(int16_t n) {
  DoorWrite(DecimalText(n));
}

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
  if (!door_.session.ansiEnabled) return;
  const ShortString sgr = BuildSgr(static_cast<uint8_t>(foreground + 16 * background));
  door_.ansi.RenderLocal(sgr);
  if (door_.session.remote()) SendText(sgr);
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
  if (door_.session.ansiEnabled) {
    DoorWrite(ClearAndHome());
  } else {
    DoorWrite(ShortString::OfByte(0x0C));
  }
  door_.statusLine.UpdateStatusLine(false);
}

void DoorConsole::DoorGotoXY(int16_t column, int16_t row) {
  if (!door_.session.ansiEnabled) return;
  ShortString move = ShortString::OfByte(kEsc);
  move += "[";
  move += DecimalText(row);
  move += ";";
  move += DecimalText(column);
  move += "H";
  DoorWrite(move);
}

int DoorConsole::CurrentForeground() const {
  return door_.console.TextAttribute() & 0x0F;
}

int DoorConsole::CurrentBackground() const {
  return door_.console.TextAttribute() >> 4;
}

int32_t DoorConsole::SecondsNow() {
  const host::TimeOfDay t = door_.console.TimeOfDay();
  return SecondsOfDay(t.hour, t.minute, t.second);
}

void DoorConsole::EndByWatchdog(const char* message, bool pause) {
  DoorGotoXY(1, 23);
  SetColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn(message);
  if (pause) door_.console.Delay(1000);
  Halt(0, message);
}

void DoorConsole::WatchdogStep(int32_t& t0, int& ticks) {
  if (ElapsedSeconds(t0, SecondsNow()) > 60) {
    door_.statusLine.UpdateStatusLine(false);
    t0 = SecondsNow();
    if (++ticks >= 3) EndByWatchdog(kInactivity, true);
  }
  if (MinutesLeft(door_.session, door_.console) < 1) EndByWatchdog(kTimeExpired, true);
  if (door_.session.multitaskerKind != 0) door_.multitasker.ReleaseTimeSlice();
}

uint8_t DoorConsole::GetKey() {
  struct Waiting {
    int32_t& since;
    ~Waiting() { since = -1; }
  } waiting{waitingSince_};
  for (;;) {
    int32_t t0 = SecondsNow();
    if (waitingSince_ < 0) waitingSince_ = t0;
    door_.statusLine.UpdateStatusLine(false);
    int ticks = 0;
    if (door_.session.remote()) {
      // What the caller typed before hanging up is read first.
      if (!door_.serial.CarrierDetected() && !door_.serial.ByteWaiting())
        EndByWatchdog(kCarrierLost, false);
      for (;;) {
        if (door_.console.KeyPressed()) break;
        if (door_.serial.ByteWaiting()) break;
        // A caller who hangs up during the wait does not hold the node.
        if (!door_.serial.CarrierDetected()) EndByWatchdog(kCarrierLost, false);
        WatchdogStep(t0, ticks);
      }
      if (door_.console.KeyPressed()) {
        const uint8_t k = door_.sysopKeys.HandleLocalKey();
        if (k != 0) return k;
        continue;
      }
      return static_cast<uint8_t>(door_.serial.ReadRemoteByte());
    }
    for (;;) {
      if (door_.console.KeyPressed()) {
        const uint8_t k = door_.sysopKeys.HandleLocalKey();
        if (k != 0) return k;
        break;  // a sysop key: start waiting afresh
      }
      WatchdogStep(t0, ticks);
    }
  }
}

int16_t DoorConsole::InputNumber() {
  ShortString text;
  for (;;) {
    const uint8_t k = AsEditingKey(GetKey());
    if (k == kBs) {
      if (!text.empty()) {
        text.pop_back();
        DoorWrite(ShortString::OfByte(kBs));
      }
    } else if (k == kCr) {
      const int32_t value = NumberValue(text);
      DoorWriteLn("");
      if (!BlankOrNumber(text)) return kNotANumber;
      // A number too large for a choice names no entry, whatever its low bits.
      if (value != ClampToInt16(value)) return kNotANumber;
      return static_cast<int16_t>(value);
    } else {
      text.push_back(k);
      DoorWrite(ShortString::OfByte(k));
    }
  }
}

}  // namespace quorvane
