#pragma once
// The sysop's terminal keys as BIOS keystrokes. ncurses hands over characters
// and the key codes it decoded from terminfo; what it does not know arrives as
// ESC and the rest of the sequence, which is decoded here from the xterm, VT
// and Linux console forms. An ESC with nothing after it is the Esc key; an ESC
// before a plain character is Alt with that character.

#include <cstdint>

#include "host/sysop_terminal.h"

namespace quorvane::host {

struct TerminalInput {
  enum class Kind { kCharacter, kKeyCode };
  Kind kind = Kind::kCharacter;
  uint32_t value = 0;
  // ncurses' name for a key code beyond its fixed set ("kUP5"), else nullptr.
  const char* keyName = nullptr;
};

// A character typed as it is (control characters included); false when the
// key has no BIOS form (a character outside code page 437).
bool KeyOfCharacter(char32_t c, Keystroke& key);
// A character typed with Alt held (or after ESC).
bool KeyOfAltCharacter(char32_t c, Keystroke& key);
// An ncurses key code (KEY_F(1), KEY_HOME, ... and named extended keys).
bool KeyOfKeyCode(int code, const char* keyName, Keystroke& key);

enum class SequenceResult { kIncomplete, kKey, kIgnored };
// The bytes after an ESC that start with '[' or 'O'. kIgnored for a complete
// sequence that is no key (a terminal report): it must not type anything.
SequenceResult DecodeEscapeSequence(const char32_t* afterEscape, int length, Keystroke& key);

class TerminalKeyDecoder {
 public:
  void Feed(const TerminalInput& input);
  // Nothing more is waiting now: whatever is pending after an ESC is settled.
  void Settle();
  bool Take(Keystroke& key);
  bool HasKeys() const { return count_ > 0; }
  // Room is kept for what one pending sequence may still produce.
  bool NearlyFull() const { return count_ >= kQueueSize - 2; }

 private:
  static constexpr int kQueueSize = 32;
  static constexpr int kMaxSequence = 16;

  void FeedCharacter(char32_t c);
  void FeedAfterEscape(char32_t c);
  void Emit(const Keystroke& key);
  void EmitCharacter(char32_t c);

  bool escape_ = false;
  bool discarding_ = false;
  char32_t sequence_[kMaxSequence] = {};
  int sequenceLength_ = 0;
  Keystroke queue_[kQueueSize] = {};
  int head_ = 0;
  int count_ = 0;
};

}  // namespace quorvane::host
