#pragma once
// The local console: the PC's 80 x 25 text screen with a text window, cursor
// and text attribute, the keyboard with extended keys, a millisecond delay,
// the time of day and the BIOS tick count. Output goes straight into text
// video memory; the BIOS cursor follows the console's.

#include <cstdint>

#include "host/clock.h"
#include "pc/pc.h"
#include "runtime/short_string.h"

namespace quorvane {

class LocalConsole {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kMaxLineInput = 126;

  explicit LocalConsole(pc::Pc& pc);

  // Window corners are 1-based and inclusive; the cursor goes to its top left.
  void SetWindow(int left, int top, int right, int bottom);
  int WindowLeft() const { return left_ + 1; }
  int WindowTop() const { return top_ + 1; }
  int WindowRight() const { return right_ + 1; }
  int WindowBottom() const { return bottom_ + 1; }
  // Relative to the window; a position outside it is ignored.
  void GotoXY(int column, int row);
  int WhereX() const { return column_ - left_ + 1; }
  int WhereY() const { return row_ - top_ + 1; }

  void ClearWindow();
  void ClearToEndOfLine();
  void WriteChar(uint8_t c);
  // Characters that are all drawn as glyphs (no BEL, BS, LF or CR), wrapping
  // and scrolling as WriteChar does, in one loop per row.
  void WriteGlyphs(const uint8_t* glyphs, int count);
  void Write(const ShortString& text);
  void WriteLine(const ShortString& text);  // text, then CR LF
  // Draws the text from the cursor to the window's right edge at most: no
  // wrap and no scroll; what would pass the edge is not drawn.
  void WriteWithinRow(const ShortString& text);

  uint8_t TextAttribute() const { return attribute_; }
  void SetTextAttribute(uint8_t attribute) { attribute_ = attribute; }

  // Reads one line from the keyboard with echo: Backspace removes the last
  // character, Enter ends the line (echoed as CR LF), at most 126 characters.
  ShortString ReadLine();
  bool KeyPressed();
  // An extended key reads as 0, then its scan code.
  uint8_t ReadKey();

  // Between these, the BIOS cursor follows the console's only at the end: a
  // run of characters costs one cursor update instead of one each.
  void BeginBatch() { ++batchDepth_; }
  void EndBatch() {
    if (batchDepth_ > 0 && --batchDepth_ == 0 && cursorMoved_) SyncCursor();
  }

  void Delay(int milliseconds) { pc_.DelayMilliseconds(milliseconds); }
  host::TimeOfDay TimeOfDay();
  uint16_t Ticks() { return pc_.ReadTickWord(); }

  int VideoMode();
  bool snowFreeAccess() const { return snowFreeAccess_; }
  void SetSnowFreeAccess(bool on) { snowFreeAccess_ = on; }
  // Segment of the text video memory for the current mode.
  uint16_t VideoSegment();

  pc::Pc& pc() { return pc_; }

 private:
  void PutCell(int column, int row, uint8_t c);
  void NewLine();
  void ScrollUp();
  void SyncCursor();
  void WriteRaw(uint8_t c);

  pc::Pc& pc_;
  int left_ = 0, top_ = 0, right_ = kColumns - 1, bottom_ = kRows - 1;  // 0-based, absolute
  int column_ = 0, row_ = 0;                                            // 0-based, absolute
  uint8_t attribute_ = 0x07;
  bool snowFreeAccess_ = false;
  int pendingScanCode_ = -1;
  int batchDepth_ = 0;
  bool cursorMoved_ = false;
  uint16_t segment_ = pc::bios::kColourSegment;
};

}  // namespace quorvane
