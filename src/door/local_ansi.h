#pragma once
// Renders the byte stream sent to the caller on the sysop's screen: the subset
// of ANSI sequences the door uses (colour, clearing, cursor placement), inside
// the text window. State lives between calls, so a sequence may arrive split
// over several writes.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

class LocalConsole;

// The interpreter's state between bytes. The length of `escapeText` is the
// state: 0 Idle, 1 Escape, 2 Bracket, 3 or more Parameters.
struct LocalAnsiState {
  ShortString escapeText;
  uint16_t savedRow = 1;  // ESC [ s; a restore before any save homes the cursor
  uint16_t savedColumn = 1;
};

class LocalAnsi {
 public:
  explicit LocalAnsi(LocalConsole& console) : console_(console) {}

  void RenderLocal(const ShortString& text);
  void RenderLocalChar(uint8_t c);

  // The decimal digits at the start of `text`, removed from it (mod 65536).
  static uint16_t TakeNumber(ShortString& text);
  static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
  static bool IsGlyph(uint8_t c);

  // Escape (1), Bracket (2), Parameters (3+) or Idle (0).
  int state() const { return state_.escapeText.size() < 3 ? state_.escapeText.size() : 3; }

 private:
  void Idle(uint8_t c);
  void Escape(uint8_t c);
  void Bracket(uint8_t c);
  void Parameters(uint8_t c);
  void CarryOut(uint8_t finalByte, ShortString parameters);
  void MoveCursorTo(int column, int row);
  void MoveCursorBy(int columns, int rows);
  void ApplyAttribute(uint16_t n);

  LocalConsole& console_;
  LocalAnsiState state_;
};

}  // namespace quorvane
