/*
 * Draws text as character and attribute pairs straight into video memory, and uses interrupts for
 * the cursor, video mode, keys and time. Output methods change column_ and row_ while drawing, and
 * SyncCursor then hands the final position to the BIOS. The cursor must stay inside the window,
 * because the cell writes check no bounds.
 */
#include "console/local_console.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

// Takes over the BIOS cursor (row in DH, column in DL), clamped so that the first write lands on
// the screen.
LocalConsole::LocalConsole(pc::Pc& pc) : pc_(pc) {
  segment_ = VideoSegment();
  pc::Registers r;
  r.ax = 0x0300;
  pc_.Int(0x10, r);
  column_ = std::min<int>(r.dl(), kColumns - 1);
  row_ = std::min<int>(r.dh(), kRows - 1);
}

int LocalConsole::VideoMode() {
  pc::Registers r;
  r.ax = 0x0F00;
  pc_.Int(0x10, r);
  return r.al();
}

// Mode 7 is monochrome text. Drawing uses the stored segment_, so output follows a mode change
// only after this is called again.
uint16_t LocalConsole::VideoSegment() {
  segment_ = VideoMode() == 7 ? pc::bios::kMonoSegment : pc::bios::kColourSegment;
  return segment_;
}

void LocalConsole::SyncCursor() {
  // Within a batch the move is only noted; EndBatch calls back here once the depth is 0.
  if (batchDepth_ > 0) {
    cursorMoved_ = true;
    return;
  }
  cursorMoved_ = false;
  pc::Registers r;
  r.ax = 0x0200;
  r.set_dh(static_cast<uint8_t>(row_));
  r.set_dl(static_cast<uint8_t>(column_));
  pc_.Int(0x10, r);
}

void LocalConsole::SetWindow(int left, int top, int right, int bottom) {
  // A bad window is ignored whole: the old window and cursor stay.
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom)
    return;
  left_ = left - 1;
  top_ = top - 1;
  right_ = right - 1;
  bottom_ = bottom - 1;
  column_ = left_;
  row_ = top_;
  SyncCursor();
}

void LocalConsole::GotoXY(int column, int row) {
  // With the window's left edge at 10, left_ is 9 and column 3 becomes x = 11.
  const int x = column - 1 + left_;
  const int y = row - 1 + top_;
  if (column < 1 || row < 1 || x > right_ || y > bottom_) return;
  column_ = x;
  row_ = y;
  SyncCursor();
}

void LocalConsole::PutCell(int column, int row, uint8_t c) {
  // Two bytes a cell, the character in the low one: column 5 of row 2 is at (2 * 80 + 5) * 2 =
  // 330.
  pc_.memory().Write16(segment_, static_cast<uint16_t>((row * kColumns + column) * 2),
                       static_cast<uint16_t>(attribute_ << 8 | c));
}

void LocalConsole::ClearWindow() {
  for (int y = top_; y <= bottom_; ++y)
    for (int x = left_; x <= right_; ++x) PutCell(x, y, ' ');
  column_ = left_;
  row_ = top_;
  pc_.NoteActivity();
  SyncCursor();
}

void LocalConsole::ClearToEndOfLine() {
  for (int x = column_; x <= right_; ++x) PutCell(x, row_, ' ');
  pc_.NoteActivity();
}

// Leaves the cursor alone and fills the freed bottom row with blanks in the current attribute. In
// a window one row high nothing moves and that row is just cleared.
void LocalConsole::ScrollUp() {
  pc::Memory& memory = pc_.memory();
  const int width = right_ - left_ + 1;
  uint8_t* const top = memory.At(segment_, static_cast<uint16_t>((top_ * kColumns + left_) * 2));
  if (width == kColumns) {
    // Full-width rows follow each other in video memory: one move.
    std::memmove(top, top + kColumns * 2,
                 static_cast<std::size_t>((bottom_ - top_) * kColumns * 2));
  } else {
    // Row by row, so the columns beside the window keep their text; from the top down, so each row
    // is copied before it is overwritten.
    for (int y = 0; y < bottom_ - top_; ++y)
      std::memmove(top + y * kColumns * 2, top + (y + 1) * kColumns * 2,
                   static_cast<std::size_t>(width * 2));
  }
  uint8_t* const bottom = top + (bottom_ - top_) * kColumns * 2;
  for (int x = 0; x < width; ++x) {
    bottom[x * 2] = ' ';
    bottom[x * 2 + 1] = attribute_;
  }
}

// The column stays, so LF alone goes straight down.
void LocalConsole::NewLine() {
  if (row_ < bottom_) {
    ++row_;
  } else {
    ScrollUp();
  }
}

void LocalConsole::WriteRaw(uint8_t c) {
  switch (c) {
    case 0x07:
      pc_.Beep();
      break;
    case 0x08:
      if (column_ > left_) --column_;
      break;
    case 0x0D:
      column_ = left_;
      break;
    case 0x0A:
      NewLine();
      break;
    default:
      PutCell(column_, row_, c);
      // The wrap comes at once, not with the next character: one drawn in the bottom right corner
      // already scrolls the window.
      if (column_ < right_) {
        ++column_;
      } else {
        column_ = left_;
        NewLine();
      }
      break;
  }
}

void LocalConsole::WriteChar(uint8_t c) {
  WriteRaw(c);
  pc_.NoteActivity();
  SyncCursor();
}

void LocalConsole::WriteGlyphs(const uint8_t* glyphs, int count) {
  const uint8_t attribute = attribute_;
  while (count > 0) {
    // Counts the cursor's own cell: column 75 with right_ 79 leaves room for 5. Filling the row
    // exactly wraps at once, as in WriteRaw.
    const int room = right_ - column_ + 1;
    const int n = count < room ? count : room;
    uint8_t* const cell =
        pc_.memory().At(segment_, static_cast<uint16_t>((row_ * kColumns + column_) * 2));
    for (int i = 0; i < n; ++i) {
      cell[i * 2] = glyphs[i];
      cell[i * 2 + 1] = attribute;
    }
    glyphs += n;
    count -= n;
    if (n < room) {
      column_ += n;
    } else {
      column_ = left_;
      NewLine();
    }
  }
  pc_.NoteActivity();
  SyncCursor();
}

void LocalConsole::Write(const ShortString& text) {
  for (int i = 0; i < text.size(); ++i) WriteRaw(text[i]);
  pc_.NoteActivity();
  SyncCursor();
}

void LocalConsole::WriteWithinRow(const ShortString& text) {
  for (int i = 0; i < text.size() && column_ <= right_; ++i) {
    PutCell(column_, row_, text[i]);
    if (column_ < right_)
      ++column_;
    else
      break;
  }
  pc_.NoteActivity();
  SyncCursor();
}

void LocalConsole::WriteLine(const ShortString& text) {
  Write(text);
  WriteRaw('\r');
  WriteRaw('\n');
  SyncCursor();
}

bool LocalConsole::KeyPressed() {
  // The second half of an extended key counts as a key, though the BIOS has already given it up.
  if (pendingScanCode_ >= 0) return true;
  pc::Registers r;
  r.ax = 0x0100;
  pc_.Int(0x16, r);
  return !r.zero;
}

uint8_t LocalConsole::ReadKey() {
  if (pendingScanCode_ >= 0) {
    const uint8_t scan = static_cast<uint8_t>(pendingScanCode_);
    pendingScanCode_ = -1;
    return scan;
  }
  pc::Registers r;
  r.ax = 0x0000;
  pc_.Int(0x16, r);
  // AL = 0 marks an extended key: F1 reads as 0, then 3Bh from the next call.
  if (r.al() == 0) {
    pendingScanCode_ = r.ah();
    return 0;
  }
  return r.al();
}

ShortString LocalConsole::ReadLine() {
  ShortString line;
  for (;;) {
    const uint8_t c = ReadKey();
    if (c == 0) {
      ReadKey();  // extended keys have no place in a typed line
      continue;
    }
    if (c == '\r') {
      WriteLine("");
      return line;
    }
    if (c == 0x08 || c == 0x7F) {  // DEL is how many terminals send Backspace
      if (!line.empty()) {
        line.pop_back();
        // BS only moves the cursor, so a blank wipes the character and a second BS steps back
        // again.
        WriteChar(0x08);
        WriteChar(' ');
        WriteChar(0x08);
      }
      continue;
    }
    // In a full line further characters are dropped without echo; Backspace and Enter still work.
    if (line.size() < kMaxLineInput) {
      line.push_back(c);
      WriteChar(c);
    }
  }
}

host::TimeOfDay LocalConsole::TimeOfDay() {
  pc::Registers r;
  r.ax = 0x2C00;
  pc_.Int(0x21, r);
  return {r.ch(), r.cl(), r.dh(), r.dl()};
}

}  // namespace quorvane
