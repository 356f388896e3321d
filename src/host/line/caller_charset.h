#pragma once
// The character set of the caller's terminal on one line, and the translation
// to it, below the emulated UART: the door always sends and receives code
// page 437, and a UTF-8 caller gets each byte as its glyph's UTF-8 form and
// has its keystrokes turned back into code page 437 (Utf8Decoder). Control
// bytes pass unchanged both ways.
//
// `auto` decides once, when the line comes up, and holds the door's output
// back until it has: telnet first (the client's terminal type or character
// set, when it tells one that settles it), then, in a session that speaks
// ANSI, the cursor-position probe kProbe: CR, "é" in UTF-8 (two bytes, two
// code page 437 glyphs), ESC [6n, and CR, two blanks, CR to erase what it
// drew. A report of column 2 means UTF-8, any other report or none within
// kProbeMicros means code page 437. The line learns whether the session
// speaks ANSI from the door's first byte: its first screen clear is ESC [2J
// with ANSI and a form feed without, so a session without ANSI is never sent
// an escape sequence. The report is taken out of the input (also one that
// comes late, up to kLateReportMicros), and what the caller typed meanwhile
// is kept and delivered once the choice is made.
//
// No I/O here: the line feeds bytes and the time in, and sends what comes out.

#include <cstddef>
#include <cstdint>

#include "host/line/telnet_filter.h"
#include "host/line/utf8_decoder.h"

namespace quorvane::host {

enum class CharsetSetting : uint8_t { kCp437, kUtf8, kAuto };

// "utf8", "cp437" or "auto" in any letter case, hyphens ignored ("UTF-8");
// false for anything else.
bool ParseCharsetSetting(const char* text, std::size_t size, CharsetSetting& setting);

class CallerCharset {
 public:
  static constexpr int64_t kNegotiationMicros = 500'000;
  static constexpr int64_t kProbeMicros = 300'000;
  static constexpr int64_t kLateReportMicros = 3'000'000;
  static constexpr int64_t kFirstByteMicros = 2'000'000;
  static constexpr std::size_t kHeldOutputSize = 16 * 1024;
  static constexpr std::size_t kHeldInputSize = 256;
  static constexpr uint8_t kProbe[] = {'\r', 0xC3, 0xA9, 0x1B, '[', '6', 'n', '\r', ' ', ' ', '\r'};

  // `chosen`: whether the sysop set it (the default is not announced).
  explicit CallerCharset(CharsetSetting setting = CharsetSetting::kCp437, bool chosen = false);

  // The line is up; `telnet` (nullptr without telnet) is asked and read.
  void Start(int64_t nowMicros, const TelnetFilter* telnet);
  // Bytes go through as they are: code page 437 and nothing held or pending.
  bool plain() const { return plain_; }
  bool decided() const { return state_ == State::kDecided; }
  bool utf8() const { return utf8_; }

  // --- the door's bytes to the caller ---
  // While deciding, the door's bytes wait here; false when there is no room.
  bool holding() const { return state_ != State::kDecided || heldOutputCount_ > 0; }
  bool HoldOutput(uint8_t byte, int64_t nowMicros);
  // The probe is to be sent now (raw, ahead of everything held).
  bool probeDue() const { return state_ == State::kProbeDue; }
  void ProbeSent(int64_t nowMicros);
  // Held bytes, oldest first, once decided.
  bool releasing() const { return state_ == State::kDecided && heldOutputCount_ > 0; }
  uint8_t nextHeld() const { return heldOutput_[heldOutputStart_]; }
  void TakeHeld();
  // One door byte as it goes to this caller: 1..3 bytes.
  std::size_t Encode(uint8_t byte, uint8_t out[3]) const;

  // --- the caller's bytes to the door ---
  // How many bytes Input may be given now (the kernel keeps the rest).
  std::size_t InputRoom() const;
  void Input(const uint8_t* bytes, std::size_t count, int64_t nowMicros);
  // Decoded bytes for the door, at most `room`.
  std::size_t Deliver(uint8_t* bytes, std::size_t room);
  void InputEnded();

  // Deadlines; called whenever the line is looked at.
  void Tick(int64_t nowMicros);
  // No more waiting (the line closes): what is still open is decided.
  void Conclude();
  // The next deadline Tick acts on, once started; INT64_MAX when there is none.
  int64_t nextDeadline() const;

  // The line's part, the same for every line: `putRaw(bytes, count)` puts
  // bytes on the wire as they are, `putDoorByte(byte)` one door byte as the
  // line sends it (Encode, then telnet); both false when there is no room.
  template <class PutRaw, class PutDoorByte>
  void Serve(int64_t nowMicros, PutRaw&& putRaw, PutDoorByte&& putDoorByte) {
    if (plain_) return;
    Tick(nowMicros);
    if (probeDue()) {
      putRaw(kProbe, sizeof(kProbe));
      ProbeSent(nowMicros);
    }
    while (releasing() && putDoorByte(nextHeld())) TakeHeld();
  }
  // Bytes for the door, at most `room`, from `read(data, count)`, which gives
  // the line's data bytes (after telnet), at most `count`, fewer when no more
  // are waiting.
  template <class Read>
  std::size_t Receive(uint8_t* bytes, std::size_t room, int64_t nowMicros, Read&& read) {
    std::size_t produced = Deliver(bytes, room);
    while (produced < room) {
      uint8_t data[64];
      std::size_t want = room - produced < sizeof(data) ? room - produced : sizeof(data);
      if (InputRoom() < want) want = InputRoom();
      if (want == 0) break;
      const std::size_t got = read(data, want);
      Input(data, got, nowMicros);
      produced += Deliver(bytes + produced, room - produced);
      if (got < want) break;
    }
    return produced;
  }

  // "UTF-8 (probe: cursor at column 2)" and the like.
  const char* description() const { return description_; }
  // True once, after a choice the sysop should hear of.
  bool TakeAnnouncement();

 private:
  enum class State : uint8_t { kNegotiating, kAwaitFirstByte, kProbeDue, kProbing, kDecided };
  enum class Report : uint8_t { kNone, kEsc, kCsi, kRow, kColumn };

  void Decide(bool utf8, const char* reason);
  void AfterNegotiation(int64_t nowMicros);
  void AfterFirstByte();
  void TypedRaw(uint8_t byte);
  void ReleaseReport();
  void Ready(uint8_t byte);
  void Update();

  CharsetSetting setting_;
  bool chosen_;
  State state_ = State::kDecided;
  bool utf8_ = false;
  bool plain_ = true;
  bool announce_ = false;
  const TelnetFilter* telnet_ = nullptr;
  bool started_ = false;
  int64_t deadline_ = 0;
  bool firstByteSeen_ = false;

  uint8_t heldOutput_[kHeldOutputSize] = {};
  std::size_t heldOutputStart_ = 0;
  std::size_t heldOutputCount_ = 0;

  // The cursor report being read: its bytes so far, released as typed when
  // it turns out to be none.
  bool watchReport_ = false;
  int64_t watchUntil_ = 0;
  Report report_ = Report::kNone;
  // Room for two 20-digit numbers: a report longer than that is keys.
  uint8_t reportBytes_[48] = {};
  std::size_t reportSize_ = 0;
  uint32_t reportColumn_ = 0;

  uint8_t heldInput_[kHeldInputSize] = {};  // raw, until the choice is made
  std::size_t heldInputCount_ = 0;
  Utf8Decoder decoder_;
  uint8_t ready_[kHeldInputSize + 2 * Utf8Decoder::kMaxOutput] = {};
  std::size_t readyStart_ = 0;
  std::size_t readyCount_ = 0;

  char description_[96] = "CP437";
};

}  // namespace quorvane::host
