#pragma once
// What a caller's line does to the bytes between the wire and the emulated
// UART, the same on every line kind: telnet (when asked for), then the
// caller's character set, then Enter as one key (an LF or NUL right after a
// caller's CR dropped). A line of any kind, the test's line in memory
// included, holds one of these, so every line hands the UART the same bytes.
//
// No I/O here: the line gives the protocol its wire (what it can read and
// write now, and the time), and the protocol says when it next has something
// to do by itself.

#include <cstddef>
#include <cstdint>

#include "host/line/caller_charset.h"
#include "host/line/line_end_filter.h"
#include "host/line/line_tap.h"
#include "host/line/telnet_filter.h"

namespace quorvane::host {

class LineProtocol {
 public:
  // The line's side, as the protocol sees it.
  class Wire {
   public:
    virtual ~Wire() = default;
    // Up to `count` of the caller's bytes as they came; fewer when no more
    // are waiting now.
    virtual std::size_t Read(uint8_t* bytes, std::size_t count) = 0;
    // Puts `count` bytes on the wire whole; false, with none put, when there
    // is no room now.
    virtual bool Write(const uint8_t* bytes, std::size_t count) = 0;
    // Hands what was written to the host now (the probe's time runs from there).
    virtual void Push() {}
    // The caller is gone: nothing more comes from Read.
    virtual bool Gone() const = 0;
    // The line's time, in microseconds on its monotonic clock; asked only
    // while the character set is being decided.
    virtual int64_t Now() = 0;
  };

  // The most wire bytes one door byte becomes.
  static constexpr std::size_t kMaxWireBytes = 3;

  explicit LineProtocol(bool telnet = false);

  // Before Start: the caller's character set; `chosen` when the sysop set it.
  void UseCharset(CharsetSetting setting, bool chosen);
  // Before Start: who hears the bytes both ways (a session recording);
  // nullptr for nobody.
  void Tap(LineTap* tap) { tap_ = tap; }
  // The line is up: telnet's offers go out, `auto` begins to decide.
  void Start(Wire& wire);

  // --- from the wire ---
  // The caller's bytes for the UART, at most `room`; telnet's answers are
  // written to the wire on the way.
  std::size_t FromWire(uint8_t* bytes, std::size_t room, Wire& wire);

  // --- to the wire ---
  // Door bytes go to the wire as they are, nothing held and nobody to hear
  // them: the line may copy them.
  bool passesOutput() const { return !telnetOn_ && charset_.plain() && !tap_; }
  // While `auto` decides, the door's bytes wait in the protocol.
  bool holding() const { return charset_.holding(); }
  // One door byte; false when it cannot be taken now (no room on the wire,
  // or nowhere to hold it).
  bool ToWire(uint8_t byte, Wire& wire);
  // The most wire bytes each door byte becomes now.
  std::size_t wireBytesPerByte() const;
  // Door bytes as the wire gets them, into `out` (room for `count` times
  // wireBytesPerByte()), which the line then puts on the wire; only while
  // nothing is held. Returns the size.
  std::size_t Encode(const uint8_t* bytes, std::size_t count, uint8_t* out);

  // --- by itself ---
  // Deadlines, the probe and the held bytes once decided; whenever the line
  // is looked at.
  void Serve(Wire& wire);
  // When Serve next has something to do; SerialLine::kNoWake when never.
  int64_t nextWake() const { return charset_.nextDeadline(); }
  // The line closes: what is still open is decided now.
  void Conclude() { charset_.Conclude(); }
  // Held bytes are still to go out.
  bool releasing() const { return charset_.releasing(); }

  bool telnet() const { return telnetOn_; }
  const char* charsetDescription() const { return charset_.description(); }
  // True once, after a choice the sysop should hear of.
  bool TakeAnnouncement() { return charset_.TakeAnnouncement(); }

 private:
  std::size_t CharsetFromWire(uint8_t* bytes, std::size_t room, Wire& wire);
  std::size_t TelnetFromWire(uint8_t* bytes, std::size_t room, Wire& wire);
  bool PutDoorByte(uint8_t byte, Wire& wire);

  bool telnetOn_;
  TelnetFilter telnet_;
  CallerCharset charset_;
  LineEndFilter lineEnds_;
  LineTap* tap_ = nullptr;
};

}  // namespace quorvane::host
