/*
 * Waits for one key from the sysop's keyboard or the caller, and builds typed numbers from such
 * keys. GetKey polls both sources and runs WatchdogStep between polls; a lost carrier, an expired
 * time limit or a long silence halts the program instead of returning. InputNumber calls GetKey
 * for each character, so every wait within a number has the same guards.
 */
#include "door/key_wait.h"

#include "console/local_console.h"
#include "door/door_console.h"
#include "door/door_session.h"
#include "door/local_key_handler.h"
#include "door/multitasker.h"
#include "door/status_line.h"
#include "halt/program_halt.h"
#include "runtime/number_text.h"
#include "serial/serial_driver.h"

namespace quorvane {
namespace {

constexpr uint8_t kBs = 0x08;
constexpr uint8_t kCr = 0x0D;

// Enter alone and blanks only are an empty answer, not a wrong one.
bool BlankOrNumber(const ShortString& text) {
  int start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  int32_t value = 0;
  return start == text.size() || ParseNumberToken(text.data() + start, text.size() - start, value);
}

}  // namespace

int32_t KeyWait::SecondsNow() {
  const host::TimeOfDay t = console_.TimeOfDay();
  return SecondsOfDay(t.hour, t.minute, t.second);
}

void KeyWait::EndByWatchdog(const char* message, bool pause) {
  io_.DoorGotoXY(1, 23);
  io_.SetColor(14, 0);
  io_.DoorWriteLn("");
  io_.DoorWriteLn(message);
  if (pause) console_.Delay(1000);
  Halt(0, message);
}

// t0 and ticks belong to the caller's current pass. A tick needs more than 60 seconds and restarts
// t0, so the third comes after roughly three minutes without a key.
void KeyWait::WatchdogStep(int32_t& t0, int& ticks) {
  if (ElapsedSeconds(t0, SecondsNow()) > 60) {
    statusLine_.UpdateStatusLine(false);
    t0 = SecondsNow();
    if (++ticks >= 3) EndByWatchdog(kInactivity, true);
  }
  if (MinutesLeft(session_, console_) < 1) EndByWatchdog(kTimeExpired, true);
  if (session_.multitaskerKind != 0) multitasker_.ReleaseTimeSlice();
}

uint8_t KeyWait::GetKey() {
  // The destructor puts -1 back on every return, whichever branch delivers the key.
  struct Waiting {
    int32_t& since;
    ~Waiting() { since = -1; }
  } waiting{waitingSince_};
  for (;;) {
    int32_t t0 = SecondsNow();
    // Set on the first pass only, so a sysop key restarts the inactivity count but not this start
    // time.
    if (waitingSince_ < 0) waitingSince_ = t0;
    statusLine_.UpdateStatusLine(false);
    int ticks = 0;
    if (session_.remote()) {
      // What the caller typed before hanging up is read first.
      if (!serial_.CarrierDetected() && !serial_.ByteWaiting()) EndByWatchdog(kCarrierLost, false);
      for (;;) {
        if (console_.KeyPressed()) break;
        if (serial_.ByteWaiting()) break;
        // A caller who hangs up during the wait does not hold the node.
        if (!serial_.CarrierDetected()) EndByWatchdog(kCarrierLost, false);
        WatchdogStep(t0, ticks);
      }
      // The keyboard goes first when both sources are ready; the caller's byte stays waiting. A
      // result of 0 means there is no key to return, and the wait begins again.
      if (console_.KeyPressed()) {
        const uint8_t k = localKeys_->HandleLocalKey();
        if (k != 0) return k;
        continue;
      }
      return static_cast<uint8_t>(serial_.ReadRemoteByte());
    }
    for (;;) {
      if (console_.KeyPressed()) {
        const uint8_t k = localKeys_->HandleLocalKey();
        if (k != 0) return k;
        break;  // a sysop key: start waiting afresh
      }
      WatchdogStep(t0, ticks);
    }
  }
}

int16_t KeyWait::InputNumber() {
  ShortString text;
  for (;;) {
    const uint8_t k = AsEditingKey(GetKey());
    if (k == kBs) {
      if (!text.empty()) {
        text.pop_back();
        io_.DoorWrite(ShortString::OfByte(kBs));
      }
    } else if (k == kCr) {
      const int32_t value = NumberValue(text);
      io_.DoorWriteLn("");
      if (!BlankOrNumber(text)) return kNotANumber;
      // A number too large for a choice names no entry, whatever its low bits.
      if (value != ClampToInt16(value)) return kNotANumber;
      // The test above keeps this cast exact: 65537 would otherwise narrow to 1 and pick a real
      // entry.
      return static_cast<int16_t>(value);
    } else {
      // Letters are accepted and echoed too; the text is judged only at Enter.
      text.push_back(k);
      io_.DoorWrite(ShortString::OfByte(k));
    }
  }
}

}  // namespace quorvane
