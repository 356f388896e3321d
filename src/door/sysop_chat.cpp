/*
 * Runs a live chat between the sysop's keyboard and the caller, then repaints the screen that was
 * there before. SysopChat keeps the cursor, the colours and all 80 x 25 cells, then picks the
 * split screen or line mode. The split screen holds a row and column for each side and moves the
 * one real cursor when the typist changes; line mode relies on the real cursor alone. Both loop
 * until the sysop presses Esc, and a lost carrier halts the program.
 */
#include "door/sysop_chat.h"

#include "console/local_console.h"
#include "door/door_console.h"
#include "door/door_session.h"
#include "door/key_wait.h"
#include "door/local_ansi.h"
#include "door/local_key_handler.h"
#include "door/screen_blocks.h"
#include "door/status_line.h"
#include "halt/program_halt.h"
#include "serial/serial_driver.h"

namespace quorvane {
namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kDoubleLine = 0xCD;  // "═"

constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

constexpr int kTicksPerSecond = 18;
constexpr int kFullRow = 80;      // a column of 80: 79 characters on the row
constexpr int kLastWritten = 79;  // the last column a chat row fills

// Where each half lives and how it is cleared when it is full.
struct HalfLayout {
  int16_t firstRow;
  int16_t triggerRow;  // reaching it clears the half
  int16_t resumeRow;   // where typing goes on after clearing
  int colour;
};
// The sysop types in rows 1 to 10 and the caller in 12 to 21, so each trigger row is the first one
// below its half. Clearing puts four kept rows at the top, which is why typing resumes at 1 + 4 =
// 5 and 12 + 4 = 16.
constexpr HalfLayout kSysopHalf{1, 11, 5, kWhite};
constexpr HalfLayout kCallerHalf{12, 22, 16, kLightCyan};
constexpr int16_t kDividerRow = 11;
constexpr int kHalfRows = 10;
constexpr int kKeptRows = 4;

// A backspace alone only moves the cursor; the blank wipes the cell and the second backspace
// returns to it.
const ShortString kErase("\x08 \x08");
constexpr const char* kCarrierLostInChat = "loss of carrier in the chat";

}  // namespace

int32_t Chat::SecondsNow() {
  const host::TimeOfDay t = console_.TimeOfDay();
  return SecondsOfDay(t.hour, t.minute, t.second);
}

void Chat::SysopChat() {
  session_.chatActive = true;
  timeMark_ = SecondsNow();
  keptColumn_ = static_cast<int16_t>(console_.WhereX());
  keptRow_ = static_cast<int16_t>(console_.WhereY());
  keptForeground_ = static_cast<int16_t>(io_.CurrentForeground());
  keptBackground_ = static_cast<int16_t>(io_.CurrentBackground());
  screenBlocks_.SaveScreenBlock(1, 1, 80, 25, chatScreen_);
  // DetectAnsi does not set ansiEnabled, and it answers true for a local session. The split screen
  // can therefore run with the flag off, which is what the other branch of the Layout methods
  // serves.
  if (session_.ansiEnabled || DetectAnsi()) {
    SplitScreenChat();
  } else {
    LineModeChat();
  }
}

// --- Split screen ---

void Chat::LayoutWrite(const ShortString& text) {
  if (session_.ansiEnabled) {
    io_.DoorWrite(text);
  } else {
    ansi_.RenderLocal(text);
  }
}

void Chat::LayoutGotoXY(int16_t column, int16_t row) {
  if (session_.ansiEnabled) {
    io_.DoorGotoXY(column, row);
  } else {
    console_.GotoXY(column, row);
  }
}

void Chat::LayoutColor(int foreground, int background) {
  if (session_.ansiEnabled) {
    io_.SetColor(foreground, background);
  } else {
    console_.SetTextAttribute(static_cast<uint8_t>(foreground + 16 * background));
  }
}

void Chat::DrawSplitLayout() {
  io_.DoorWrite(ShortString::OfByte(kFf));
  // A VT-type terminal takes no form feed as a clear; a BBS terminal clears twice.
  if (session_.ansiEnabled) io_.DoorWrite(DoorConsole::ClearAndHome());
  LayoutGotoXY(1, kDividerRow);
  LayoutColor(kYellow, 0);
  for (int i = 0; i < kFullRow; ++i) LayoutWrite(ShortString::OfByte(kDoubleLine));
  LayoutGotoXY(33, kDividerRow);
  LayoutWrite("[");
  LayoutColor(kLightGreen, 0);
  LayoutWrite(" Chat Mode ");
  LayoutColor(kYellow, 0);
  LayoutWrite("]");
  LayoutGotoXY(1, 1);
  LayoutColor(kWhite, 0);
  sysopRow_ = kSysopHalf.firstRow;
  sysopColumn_ = 1;
  callerRow_ = kCallerHalf.firstRow;
  callerColumn_ = 1;
  // Neither side is current yet, so the first byte from either one sets its colour and position.
  currentSide_ = Side::kNone;
}

void Chat::SplitScreenChat() {
  DrawSplitLayout();
  const bool remote = session_.remote();
  for (;;) {
    // Nobody typing means no GetKey, so the carrier is watched here.
    if (remote && !serial_.CarrierDetected()) Halt(0, kCarrierLostInChat);
    Side side = Side::kNone;
    uint8_t c = 0;
    if (console_.KeyPressed()) {
      c = AsEditingKey(keyWait_.GetKey());
      // A form feed passed on would wipe the layout, since DrawSplitLayout uses it to clear the
      // screen; the caller's is dropped as well.
      if (c == kFf || c == kNul) continue;
      side = Side::kSysop;
    } else if (remote && serial_.ByteWaiting()) {
      c = AsEditingKey(keyWait_.GetKey());
      if (c == kFf) continue;
      side = Side::kCaller;
    } else {
      continue;
    }
    // Without ANSI nothing of the placing reaches the caller, so the local
    // cursor and colour are set afresh for every byte: a hot key in between
    // (a shell, the status help) may have moved them.
    if (currentSide_ != side || !session_.ansiEnabled) {
      currentSide_ = side;
      const bool sysop = side == Side::kSysop;
      LayoutColor(sysop ? kSysopHalf.colour : kCallerHalf.colour, 0);
      LayoutGotoXY(sysop ? sysopColumn_ : callerColumn_, sysop ? sysopRow_ : callerRow_);
    }
    if (side == Side::kSysop && c == kEsc) break;
    PlaceInHalf(side, c);
  }
  EndSplitScreenChat();
}

void Chat::StartNewRow(Side side, bool callerHasLineEnd) {
  const HalfLayout& half = side == Side::kSysop ? kSysopHalf : kCallerHalf;
  int16_t& row = side == Side::kSysop ? sysopRow_ : callerRow_;
  int16_t& column = side == Side::kSysop ? sysopColumn_ : callerColumn_;
  ++row;
  column = 1;
  // The row grows by one at a time, so an equality test is enough. Enter on sysop row 10 gives 11,
  // the half is cleared and typing goes on in row 5.
  if (row == half.triggerRow) {
    ClearChatHalf(half.colour);
    row = half.resumeRow;
  }
  LayoutGotoXY(column, row);
  // The cursor placing above stays on the local screen without ANSI, so the caller gets a plain
  // line end instead, unless WrapLastWord has already sent one.
  if (!session_.ansiEnabled && !callerHasLineEnd && session_.remote()) io_.SendText("\r\n");
}

void Chat::PlaceInHalf(Side side, uint8_t c) {
  DoorConsole& io = io_;
  int16_t& row = side == Side::kSysop ? sysopRow_ : callerRow_;
  int16_t& column = side == Side::kSysop ? sysopColumn_ : callerColumn_;
  // A blank due in column 79 ends the row and is itself dropped, as the new row separates the
  // words.
  if (c == kCr || (c == kBlank && column == kLastWritten)) {
    StartNewRow(side, false);
    return;
  }
  if (c == kBs) {
    // Erasing stops at column 1 and does not climb to the row above.
    if (column != 1) {
      io.DoorWrite(kErase);
      --column;
    }
    return;
  }
  if (column != kFullRow) {
    io.DoorWrite(ShortString::OfByte(c));
    ++column;
    return;
  }
  // No copy of the typed line is kept, so it is read back from video memory, taking every second
  // byte to skip the attributes. It must be in `line` before StartNewRow, because ClearChatHalf
  // reuses the same scratch buffer.
  screenBlocks_.SaveScreenBlock(1, row, 80, row, chatScratch_);
  ShortString line;
  for (int x = 0; x < kLastWritten; ++x) line.push_back(chatScratch_[x * 2]);
  ShortString carry;
  WrapLastWord(line, carry, c);
  // A row without a blank was ended with a line end on both sides already.
  const bool lineEnded = c != kBlank && line.size() == kLastWritten;
  StartNewRow(side, lineEnded);
  io.DoorWrite(carry);
  // A carry of 5 characters fills columns 1 to 5, so the next one goes to column 6.
  column = static_cast<int16_t>(carry.size() + 1);
}

// Moves the unfinished last word off a full row. With the last blank at position 75 of 79, five
// erasures remove the word and that blank, `carry` gets the four characters from 76 on plus `c`,
// and `line` shrinks to 74. A blank as `c` means the word is complete, so nothing is carried.
void Chat::WrapLastWord(ShortString& line, ShortString& carry, uint8_t c) {
  carry.clear();
  if (c == kBlank) return;
  int b = 0;
  for (int position = line.size(); position >= 1; --position) {
    if (line[position - 1] == kBlank) {
      b = position;
      break;
    }
  }
  // One word fills the whole row: it stays there, and only the new character moves down.
  if (b == 0) {
    io_.DoorWriteLn("");
    carry = ShortString::OfByte(c);
    return;
  }
  for (int i = 0; i < line.size() - b + 1; ++i) io_.DoorWrite(kErase);
  carry = line.Substring(b, line.size() - b);
  carry.push_back(c);
  line.Truncate(b - 1);
}

// The colour tells the halves apart, so the two must differ. The last four rows of the half, 7 to
// 10 or 18 to 21, are saved before the clearing and written back at its top.
void Chat::ClearChatHalf(int colour) {
  const bool sysop = colour == kWhite;
  const int16_t firstKept = sysop ? 7 : 18;
  const int16_t top = sysop ? kSysopHalf.firstRow : kCallerHalf.firstRow;
  screenBlocks_.SaveScreenBlock(1, firstKept, 80, firstKept + kKeptRows - 1, chatScratch_);
  LayoutGotoXY(1, top);
  ShortString clearLine = ShortString::OfByte(kEsc);
  clearLine += "[K";
  // Ten line ends from the top row leave the cursor just below the half, in row 11 or 22, which is
  // not cleared.
  for (int i = 0; i < kHalfRows; ++i) {
    if (session_.ansiEnabled) {
      io_.DoorWriteLn(clearLine);
    } else {
      ansi_.RenderLocal(clearLine + "\r\n");
    }
  }
  LayoutGotoXY(1, top);
  LayoutColor(colour, 0);
  // Writes 4 * 80 = 320 characters without line ends: full rows wrap by themselves. Attributes are
  // not copied, so the kept text takes the half's colour.
  for (int i = 0; i < kKeptRows * kFullRow; ++i)
    LayoutWrite(ShortString::OfByte(chatScratch_[i * 2]));
}

// --- Line mode ---

void Chat::LineModeChat() {
  DoorConsole& io = io_;
  SerialDriver& serial = serial_;
  const bool remote = session_.remote();
  io.SetColor(kLightMagenta, 0);
  io.DoorWriteLn("");
  io.DoorWriteLn("Chat mode entered..........");
  io.DoorWriteLn("");
  for (;;) {
    if (remote && !serial.CarrierDetected()) Halt(0, kCarrierLostInChat);
    if (ElapsedSeconds(timeMark_, SecondsNow()) > 60) {
      statusLine_.UpdateStatusLine(false);
      timeMark_ = SecondsNow();
    }
    if (console_.KeyPressed()) {
      io.SetColor(kWhite, 0);
      const uint8_t c = AsEditingKey(localKeys_->HandleLocalKey());
      if (c == 0) {
        // a hot key, acted on
      } else if (c == kCr) {
        io.DoorWriteLn("");
        io.DoorWriteLn("");
      } else if (c == kEsc) {
        break;
      } else if (c == kBlank || c == kBs) {
        // Blanks and backspaces do not start a wrap, so they bypass PutCharWrapped.
        io.DoorWrite(ShortString::OfByte(c));
      } else {
        PutCharWrapped(c);
      }
    }
    if (remote && serial.ByteWaiting()) {
      io.SetColor(kLightCyan, 0);
      const uint8_t c = AsEditingKey(static_cast<uint8_t>(serial.ReadRemoteByte()));
      if (c == kCr) {
        io.DoorWriteLn("");
        io.DoorWriteLn("");
      } else if (c == kBlank || c == kBs) {
        io.DoorWrite(ShortString::OfByte(c));
      } else {
        PutCharWrapped(c);
      }
    }
  }
  session_.chatActive = false;
  io.SetColor(kLightMagenta, 0);
  io.DoorWriteLn("");
  io.DoorWriteLn("Chat mode ended..........");
  // Leaves the closing message readable for a second before the repaint covers it.
  console_.Delay(1000);
  io_.RepaintScreen(chatScreen_, keptColumn_, keptRow_, keptForeground_, keptBackground_);
}

void Chat::PutCharWrapped(uint8_t c) {
  LocalConsole& console = console_;
  DoorConsole& io = io_;
  if (console.WhereX() != kFullRow) {
    io.DoorWrite(ShortString::OfByte(c));
    return;
  }
  // WhereY counts from the window's top, while SaveScreenBlock wants an absolute screen row.
  const int16_t row = static_cast<int16_t>(console.WhereY() + console.WindowTop() - 1);
  screenBlocks_.SaveScreenBlock(1, row, kLastWritten, row, rowBuffer_);
  int b = 0;
  for (int x = kLastWritten; x >= 2; --x) {
    if (rowBuffer_[(x - 1) * 2] == kBlank) {
      b = x;
      break;
    }
  }
  // With no blank in columns 2 to 79 there is nowhere to break, so the character goes into column
  // 80.
  if (b == 0) {
    io.DoorWrite(ShortString::OfByte(c));
    return;
  }
  // With the blank in column 75, four erasures take the cursor from 80 back to 76. The word in
  // columns 76 to 79 is then typed again on the next row, followed by the new character.
  for (int i = 0; i < kLastWritten - b; ++i) io.DoorWrite(kErase);
  io.DoorWriteLn(" ");
  for (int x = b + 1; x <= kLastWritten; ++x)
    io.DoorWrite(ShortString::OfByte(rowBuffer_[(x - 1) * 2]));
  io.DoorWrite(ShortString::OfByte(c));
}

// --- End of the split screen ---

void Chat::EndSplitScreenChat() {
  session_.chatActive = false;
  // Without ANSI the repaint sets no colour: the local screen gets back the
  // colour from before the chat here.
  if (!session_.ansiEnabled)
    console_.SetTextAttribute(static_cast<uint8_t>(keptForeground_ + 16 * keptBackground_));
  io_.RepaintScreen(chatScreen_, keptColumn_, keptRow_, keptForeground_, keptBackground_);
}

// --- The ANSI probe ---

bool Chat::DetectAnsi() {
  SerialDriver& serial = serial_;
  if (!session_.remote()) return true;
  while (serial.CarrierDetected() && serial.ByteWaiting()) serial.ReadRemoteByte();
  ShortString probe = ShortString::OfByte(kEsc);
  probe += "[6n";
  // A terminal that prints the request as text shows up to four characters, Esc [ 6 n; each
  // erasure rubs out one.
  for (int i = 0; i < 4; ++i) probe += kErase;
  io_.DoorWrite(probe);
  const int16_t c = WaitRemoteByte(session_.baudRate < 2400 ? 6 : 3);
  // A position report starts with Esc, so a timeout (-1) or another first byte counts as no ANSI.
  // After an Esc the rest is read until a second passes in silence, so that it does not turn up as
  // typed text.
  if (c != kEsc) return false;
  // The rest of the cursor position report.
  while (WaitRemoteByte(1) != -1 && serial.CarrierDetected()) {
  }
  return true;
}

int16_t Chat::WaitRemoteByte(uint16_t seconds) {
  SerialDriver& serial = serial_;
  // Three seconds make 54 ticks and six make 108.
  int32_t ticksToGo = kTicksPerSecond * static_cast<int32_t>(seconds);
  uint16_t last = console_.Ticks();
  for (;;) {
    if (!serial.CarrierDetected()) Halt(0, kCarrierLostInChat);
    // The mask keeps a received byte within 0 to 255, distinct from the -1 of a timeout.
    if (serial.ByteWaiting()) return static_cast<int16_t>(serial.ReadRemoteByte() & 0xFF);
    const uint16_t now = console_.Ticks();
    // Counts changes of the tick value rather than a difference, so the counter starting again
    // from zero costs just one tick.
    if (now != last) {
      last = now;
      if (--ticksToGo <= 0) return -1;
    }
  }
}

}  // namespace quorvane
