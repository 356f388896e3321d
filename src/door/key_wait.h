#pragma once
// GetKey, the one place the door waits for a key, and InputNumber on it.
// While it waits it watches the carrier, the time limit and inactivity, keeps
// the status rows up to date and gives idle time back to a multitasker; a key
// typed at the sysop's keyboard goes to the sysop's keys first.

#include <cstdint>

namespace quorvane {

class DoorConsole;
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

class KeyWait {
 public:
  KeyWait(LocalConsole& console, const DoorSession& session, SerialDriver& serial,
          StatusLine& statusLine, Multitasker& multitasker, DoorConsole& io)
      : console_(console),
        session_(session),
        serial_(serial),
        statusLine_(statusLine),
        multitasker_(multitasker),
        io_(io) {}
  // The sysop's keys, built after this wait; set once before any wait.
  void SetLocalKeyHandler(LocalKeyHandler& keys) { localKeys_ = &keys; }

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
  SerialDriver& serial_;
  StatusLine& statusLine_;
  Multitasker& multitasker_;
  DoorConsole& io_;
  LocalKeyHandler* localKeys_ = nullptr;
  int32_t waitingSince_ = -1;
};

}  // namespace quorvane
