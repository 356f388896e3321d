#pragma once
// What a host line behind an emulated UART carries: bytes and line signals, in
// and out. A serial device, stdio, a socket (with or without telnet) and a
// memory line for tests all implement it; the UART never knows which it has.

#include <cstddef>
#include <cstdint>

namespace quorvane::host {

struct ModemStatus {
  bool carrier = true;       // DCD
  bool clearToSend = true;   // CTS
  bool dataSetReady = true;  // DSR
  bool ringIndicator = false;
};

struct LineSettings {
  uint16_t divisor = 0;        // 115200 / divisor bits per second; 0 = not set
  uint8_t lineControl = 0x03;  // the UART's LCR (word length, stop bits, parity)
};

class SerialLine {
 public:
  // Hears when a line's Open() begins to wait for the other side.
  class WaitWatcher {
   public:
    virtual ~WaitWatcher() = default;
    // `utf8Line` says for the sysop what the line waits for.
    virtual void LineWaits(const char* utf8Line) = 0;
  };

  virtual ~SerialLine() = default;
  // Who is told while Open() runs; nullptr for nobody.
  void WatchWaiting(WaitWatcher* watcher) { waitWatcher_ = watcher; }
  // Brings the host side up (connects, listens, opens the device); called
  // once, when the door first raises DTR. False when the line cannot be had;
  // Failure() then says why, in one line for the sysop.
  virtual bool Open() { return true; }
  virtual const char* Failure() const { return nullptr; }
  // Bytes from the caller, at most `room`. Never blocks; 0 when none.
  virtual std::size_t Receive(uint8_t* bytes, std::size_t room) = 0;
  // Takes one byte for the caller. False when the host cannot take it now (the
  // transmitter then stays busy and the door's send budget applies).
  virtual bool Send(uint8_t byte) = 0;
  // How many bytes Send() is sure to take now, one after another, without
  // writing to the host; 0 when it cannot say. A sender may collect that many
  // and hand them over together with SendBlock().
  virtual std::size_t SendRoom() { return 0; }
  // Bytes SendRoom() promised to take, as Send() would take them.
  virtual void SendBlock(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Send(bytes[i]);
  }
  // Hands buffered output to the host; called before the door waits.
  virtual void Flush() = 0;
  virtual ModemStatus Status() = 0;
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  virtual void SetLineSettings(const LineSettings& settings) = 0;
  // Descriptor to wait on for input (and for room to send while output is
  // pending); -1 when there is none.
  virtual int WaitDescriptor() const = 0;
  virtual bool OutputPending() const = 0;
  // Descriptor to wait on for room to send while OutputPending(), where it is
  // not the input's (stdio); -1 when there is none.
  virtual int OutputDescriptor() const { return WaitDescriptor(); }
  // The caller's character set on this line and why, for the sysop
  // ("UTF-8 (probe: cursor at column 2)"); plain "CP437" when nothing was set.
  virtual const char* CharsetDescription() const { return "CP437"; }
  // Whether the line speaks telnet with the caller, for the sysop's list.
  virtual bool SpeaksTelnet() const { return false; }
  // What Open() waits for while it waits, for the sysop's list ("waiting for
  // a caller on 127.0.0.1:2323"); nullptr when it does not wait.
  virtual const char* Awaiting() const { return nullptr; }
  // When the line next has something to do by itself, on the host's monotonic
  // clock: a waiting door wakes then and looks at it (a bound that runs out
  // while the door waits for a key). kNoWake when it waits for nothing.
  static constexpr int64_t kNoWake = INT64_MAX;
  virtual int64_t WakeMicros() const { return kNoWake; }
  // The door is ending on a stop request: from now on the line waits for
  // nothing. A byte the host cannot take at once is dropped, and the close
  // writes only what the host takes at once.
  virtual void LetGo() {}

 protected:
  // From Open(), once it is about to wait (a listening socket for its caller).
  void NoteWaiting(const char* utf8Line) {
    if (waitWatcher_) waitWatcher_->LineWaits(utf8Line);
  }

 private:
  WaitWatcher* waitWatcher_ = nullptr;
};

}  // namespace quorvane::host
