#include "host/linux/terminal/ncurses_terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/linux/terminal/standard_error.h"
#include "host/linux/terminal/terminal_claim.h"
#include "host/linux/terminal/terminal_probe.h"
#include "host/linux/terminal/terminal_rescue.h"
#include "host/linux/write_all.h"

// tputs lives in term.h, whose capability macros (lines, columns, ...) would
// collide with ordinary names.
extern "C" int tputs(const char* str, int affcnt, int (*putc)(int));
extern "C" char* tiparm(const char* str, ...);

#if defined(__SANITIZE_ADDRESS__)
// newterm keeps no pointer to the screen it began when it refuses a terminal
// type; that library leak would fail every sanitized run on TERM=dumb.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:new_prescr\n";
}
#endif

namespace quorvane::host {
namespace {

bool HasString(const char* capability) {
  const char* value = tigetstr(capability);
  // tigetstr() returns null for a capability the terminal lacks and (char*)-1 for a name that is
  // not a string capability, so both must be ruled out before the pointer is read.
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != 0;
}

// Where tputs puts a capability's bytes (padding taken out): one buffer at a
// time, always left with room for a terminating zero.
struct Sink {
  char* bytes;
  std::size_t size;
  std::size_t length;
};
// tputs() hands its callback only the character, so the sink in use has to be reached through a
// global; it is set just for the length of one AppendString() call.
Sink* gSink = nullptr;

int PutIntoSink(int c) {
  // The +1 keeps a byte free for the terminating zero: a 256-byte sink takes 255 characters and
  // drops the rest.
  if (gSink->length + 1 < gSink->size) gSink->bytes[gSink->length++] = static_cast<char>(c);
  return c;
}

void AppendString(Sink& sink, const char* string) {
  gSink = &sink;
  tputs(string, 1, PutIntoSink);
  gSink = nullptr;
}

void AppendCapability(Sink& sink, const char* capability) {
  if (HasString(capability)) AppendString(sink, tigetstr(capability));
}

void AppendCursorAddress(Sink& sink, int row, int column) {
  AppendString(sink, tiparm(tigetstr("cup"), row, column));
}

// The restore strings for the rescue.
char gRescueText[256];

}  // namespace

NcursesTerminal::~NcursesTerminal() {
  Close();
}

bool NcursesTerminal::Open(int inputFd, int outputFd, const char* terminalType) {
  if (screen_) return true;
  refusal_ = Refusal::kNone;
  if (!terminal_claim::InForeground(outputFd)) {
    refusal_ = Refusal::kInBackground;
    return false;
  }
  // Descriptors of the door's own, non-blocking: ncurses reads one, the
  // relay writes the other; the ones given stay as they were.
  const int ownIn = terminal_claim::OpenOwnDescriptor(inputFd);
  const int ownOut = ownIn >= 0 && standard_error::SameTerminal(inputFd, outputFd)
                         ? ownIn
                         : terminal_claim::OpenOwnDescriptor(outputFd);
  const auto giveUp = [&](Refusal why) {
    if (ownOut >= 0 && ownOut != ownIn) close(ownOut);
    if (ownIn >= 0) close(ownIn);
    refusal_ = why;
    return false;
  };
  if (ownIn < 0 || ownOut < 0) return giveUp(Refusal::kCannotDrive);
  if (!terminal_claim::LockForThisDoor(ownOut)) return giveUp(Refusal::kInUse);
  if (!output_.Open(ownOut)) return giveUp(Refusal::kCannotDrive);
  // The modes the sysop had, for the end and for the rescue should the program die.
  tcgetattr(ownOut, &found_);
  const int in = fcntl(ownIn, F_DUPFD_CLOEXEC, 3);
  const int out = fcntl(output_.pipeDescriptor(), F_DUPFD_CLOEXEC, 3);
  input_ = in >= 0 ? fdopen(in, "r") : nullptr;
  curses_ = out >= 0 ? fdopen(out, "w") : nullptr;
  if (input_ && curses_ && TerminalCanShowTheScreen(terminalType, outputFd))
    screen_ = newterm(terminalType, curses_, input_);
  if (!screen_) {
    if (input_)
      std::fclose(input_);
    else if (in >= 0)
      close(in);
    if (curses_)
      std::fclose(curses_);
    else if (out >= 0)
      close(out);
    input_ = curses_ = nullptr;
    output_.Close();
    return giveUp(Refusal::kCannotDrive);
  }
  inputFd_ = inputFd;
  outputFd_ = outputFd;
  ownIn_ = ownIn;
  ownOut_ = ownOut;
  set_term(screen_);
  ArmRescue(found_);
  // For ncurses's own idea of the modes (CR stays CR); the terminal gets them from TakeModes.
  raw();
  noecho();
  nonl();
  TakeModes();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  set_escdelay(kEscapeDelayMillis);
  typeahead(-1);  // draw every frame whole, without peeking at the keyboard first
  if (has_colors() && start_color() == OK) {
    colourMode_ = ChooseColourMode(true, COLORS, COLOR_PAIRS);
    for (int pair = 1; pair <= PairCount(colourMode_); ++pair) {
      const PairColours colours = ColoursOfPair(colourMode_, pair);
      init_pair(static_cast<short>(pair), static_cast<short>(colours.foreground),
                static_cast<short>(colours.background));
    }
  }
  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  alternateScreen_ = HasString("smcup");
  suspended_ = false;
  FitToSize();
  return true;
}

// What ncurses would set with raw(), noecho() and nonl(), which it cannot do
// itself on the pipe it writes into.
void NcursesTerminal::TakeModes() {
  termios modes = found_;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | BRKINT | PARMRK);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  SetModes(modes);
}

// Never stopped for it: from the background the change is made all the same.
void NcursesTerminal::SetModes(const termios& modes) {
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  tcsetattr(ownOut_, TCSANOW, &modes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

const char* NcursesTerminal::Describe(Refusal refusal) {
  switch (refusal) {
    case Refusal::kCannotDrive:
      return "cannot drive the terminal";
    case Refusal::kInBackground:
      return "not in the terminal's foreground";
    case Refusal::kInUse:
      return "the terminal is another door's screen";
    case Refusal::kNone:
      break;
  }
  return "";
}

void NcursesTerminal::ArmRescue(const termios& found) {
  Sink rescue{gRescueText, sizeof(gRescueText), 0};
  AppendCapability(rescue, "sgr0");
  AppendCapability(rescue, "cnorm");
  AppendCapability(rescue, "rmkx");
  AppendCapability(rescue, "rmcup");
  gRescueText[rescue.length] = 0;
  terminal_rescue::Arm(ownOut_, found, gRescueText);
}

void NcursesTerminal::Close() {
  if (!screen_) return;
  set_term(screen_);
  if (!suspended_) {
    endwin();
    // What the terminal takes in a moment; one nobody reads keeps the door no longer.
    output_.Drain(kHandOverMillis);
    SetModes(found_);
  }
  PrintLastFrame();
  delscreen(screen_);
  screen_ = nullptr;
  std::fclose(input_);
  std::fclose(curses_);
  input_ = curses_ = nullptr;
  output_.Drain(kHandOverMillis);
  output_.Close();
  terminal_rescue::Disarm();
  if (ownOut_ != ownIn_) close(ownOut_);
  close(ownIn_);
  ownIn_ = ownOut_ = -1;
  inputFd_ = outputFd_ = -1;
  suspended_ = false;
  frameWaiting_ = false;
}

void NcursesTerminal::Present(const ScreenImage& image) {
  const bool same = std::memcmp(frame_, image.cells, kScreenBytes) == 0 &&
                    cursorColumn_ == image.cursorColumn && cursorRow_ == image.cursorRow &&
                    cursorShape_ == image.cursorShape && videoEnabled_ == image.videoEnabled;
  if (same && framePresented_ && !frameWaiting_) return;  // the terminal already shows it
  framePresented_ = true;
  std::memcpy(frame_, image.cells, kScreenBytes);
  cursorColumn_ = image.cursorColumn;
  cursorRow_ = image.cursorRow;
  cursorShape_ = image.cursorShape;
  videoEnabled_ = image.videoEnabled;
  if (!screen_ || suspended_) return;
  Draw();
}

void NcursesTerminal::Draw() {
  // While the terminal has not taken the last frame, this one is skipped;
  // the latest is drawn once it has.
  output_.Relay();
  frameWaiting_ = output_.Waiting();
  if (frameWaiting_) return;
  DrawNow();
  output_.Relay();
}

void NcursesTerminal::DrawNow() {
  if (tooSmall_) return;  // the message stays until the terminal is large enough
  if (!videoEnabled_) {
    if (blankShown_) return;
    werase(stdscr);
    DrawNote();
    curs_set(0);
    drawnVisibility_ = 0;
    wrefresh(stdscr);
    blankShown_ = true;
    drawnValid_ = false;
    return;
  }
  blankShown_ = false;
  bool changed = false;
  // Most frames change nothing or a few cells; one memcmp finds the first case.
  const bool cellsChanged = !drawnValid_ || std::memcmp(drawn_, frame_, kScreenBytes) != 0;
  for (int cell = 0; cellsChanged && cell < kScreenColumns * kScreenRows; ++cell) {
    const int at = cell * 2;
    if (drawnValid_ && drawn_[at] == frame_[at] && drawn_[at + 1] == frame_[at + 1]) continue;
    DrawCell(cell);
    drawn_[at] = frame_[at];
    drawn_[at + 1] = frame_[at + 1];
    changed = true;
  }
  drawnValid_ = true;
  const int column = CursorColumnOnScreen();
  const int row = CursorRowOnScreen();
  const int visibility = CursorVisibility(cursorShape_);
  if (changed || column != drawnColumn_ || row != drawnRow_) {
    wmove(stdscr, row, column);
    drawnColumn_ = column;
    drawnRow_ = row;
    changed = true;
  }
  if (visibility != drawnVisibility_) {
    curs_set(visibility);
    drawnVisibility_ = visibility;
  }
  if (changed) wrefresh(stdscr);
}

int NcursesTerminal::CursorColumnOnScreen() const {
  return cursorColumn_ < 0                 ? 0
         : cursorColumn_ >= kScreenColumns ? kScreenColumns - 1
                                           : cursorColumn_;
}

int NcursesTerminal::CursorRowOnScreen() const {
  return cursorRow_ < 0 ? 0 : cursorRow_ >= kScreenRows ? kScreenRows - 1 : cursorRow_;
}

// Each cell is a character byte followed by its attribute byte: cell 81 reads bytes 162 and 163
// and lands at row 1, column 1.
void NcursesTerminal::DrawCell(int cell) {
  const uint8_t byte = frame_[cell * 2];
  const CellStyle style = StyleOf(frame_[cell * 2 + 1], colourMode_);
  attr_t attributes = A_NORMAL;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.reverse) attributes |= A_REVERSE;
  const wchar_t text[2] = {style.blank ? L' ' : static_cast<wchar_t>(CellGlyph(byte, unicode_)), 0};
  cchar_t glyph;
  setcchar(&glyph, text, attributes, static_cast<short>(style.pair), nullptr);
  mvwadd_wch(stdscr, cell / kScreenColumns, cell % kScreenColumns, &glyph);
}

void NcursesTerminal::DrawTooSmall() {
  werase(stdscr);
  char message[200];
  std::snprintf(message, sizeof(message),
                "Quorvane needs a terminal of at least 80 x 25 characters; this one is "
                "%d x %d. The door goes on running: make the window larger to see it.",
                COLS, LINES);
  std::string_view rest = message;
  for (int row = 0; row < LINES && !rest.empty(); ++row) {
    const std::string_view line = TakeWrappedRow(rest, static_cast<std::size_t>(COLS));
    mvwaddnstr(stdscr, row, 0, line.data(), static_cast<int>(line.size()));
  }
  curs_set(0);
  drawnVisibility_ = 0;
  wrefresh(stdscr);
  drawnValid_ = false;
  output_.Relay();
}

void NcursesTerminal::SetNote(const char* text) {
  std::snprintf(note_, sizeof(note_), "%s", text);
  if (screen_ && !suspended_ && !tooSmall_) RedrawAll();
}

void NcursesTerminal::DrawNote() {
  if (note_[0] == 0 || LINES <= kScreenRows) return;
  wattrset(stdscr, A_NORMAL);
  mvwaddstr(stdscr, kScreenRows, 0, note_);
}

void NcursesTerminal::RedrawAll() {
  clearok(curscr, TRUE);
  werase(stdscr);
  DrawNote();
  drawnValid_ = false;
  blankShown_ = false;
  drawnColumn_ = drawnRow_ = drawnVisibility_ = -1;
  Draw();  // all of it, once the terminal has taken what it was sent
}

void NcursesTerminal::FitToSize() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
  tooSmall_ = LINES < kScreenRows || COLS < kScreenColumns;
  if (tooSmall_) {
    DrawTooSmall();
  } else {
    RedrawAll();
  }
}

void NcursesTerminal::HandleResize() {
  if (!screen_) return;
  if (suspended_) return;  // Resume() fits to whatever size it finds
  FitToSize();
}

bool NcursesTerminal::PollKey(Keystroke& key) {
  if (!screen_ || suspended_) return false;
  if (decoder_.Take(key)) return true;
  // The hint serves one call only: it is cleared here, and the call after that reads the terminal
  // again.
  if (noInputWaiting_) {
    noInputWaiting_ = false;
    return false;
  }
  ReadInput();
  return decoder_.Take(key);
}

void NcursesTerminal::ReadInput() {
  // From the background a read would stop the door: the keys wait.
  if (!terminal_claim::InForeground(ownIn_)) return;
  for (int reads = 0; reads < 64 && !decoder_.NearlyFull(); ++reads) {
    wint_t c = 0;
    const int result = wget_wch(stdscr, &c);
    if (result == ERR) {
      decoder_.Settle();
      return;
    }
    if (result == KEY_CODE_YES) {
      if (c == KEY_RESIZE) {
        HandleResize();
        continue;
      }
      const int code = static_cast<int>(c);
      decoder_.Feed({TerminalInput::Kind::kKeyCode, c, code > KEY_MAX ? keyname(code) : nullptr});
    } else {
      decoder_.Feed({TerminalInput::Kind::kCharacter, c, nullptr});
    }
  }
}

bool NcursesTerminal::InputBuffered() const {
  return screen_ && !suspended_ && decoder_.HasKeys();
}

void NcursesTerminal::Beep() {
  if (!screen_ || suspended_) return;
  beep();
  output_.Relay();
}

int NcursesTerminal::WaitDescriptor() const {
  return screen_ && !suspended_ ? ownIn_ : -1;
}

int NcursesTerminal::RoomDescriptor() const {
  return screen_ && !suspended_ ? output_.RoomDescriptor() : -1;
}

void NcursesTerminal::HandleRoom() {
  if (!screen_ || suspended_) return;
  output_.Relay();
  if (frameWaiting_ && !output_.Waiting()) Draw();
}

void NcursesTerminal::Suspend() {
  if (!screen_ || suspended_) return;
  endwin();
  suspended_ = true;
  output_.Drain(kHandOverMillis);
  SetModes(found_);
  HandOverAtCursor();
  output_.Drain(kHandOverMillis);
}

void NcursesTerminal::Resume() {
  if (!screen_ || !suspended_) return;
  suspended_ = false;
  TakeModes();
  wrefresh(stdscr);  // back into the program's modes
  FitToSize();
}

void NcursesTerminal::WriteWhileSuspended(const char* text) {
  if (screen_ && suspended_) WriteAll(ownOut_, text, std::strlen(text));  // never waits
}

void NcursesTerminal::DiscardKeys() {
  if (!screen_) return;
  tcflush(inputFd_, TCIFLUSH);
  set_term(screen_);
  flushinp();
  decoder_.Settle();
  Keystroke key;
  while (decoder_.Take(key)) {
  }
  noInputWaiting_ = false;
}

void NcursesTerminal::ReportToSysop(const char* utf8Line) {
  if (screen_ && standard_error::IsTerminal(outputFd_)) return;  // the line is on the screen
  standard_error::WriteLine(utf8Line);
}

void NcursesTerminal::HandOverAtCursor() {
  if (tooSmall_ || !HasString("cup")) {
    PrintLastFrame();
    return;
  }
  char bytes[kScreenColumns * 4 + 64];
  if (alternateScreen_) {
    // The normal screen gets the door's rows in place of what it had there,
    // each row at its own place: no line end, so nothing scrolls.
    for (int row = 0; row < kScreenRows; ++row) {
      Sink line{bytes, sizeof(bytes), 0};
      AppendCursorAddress(line, row, 0);
      if (videoEnabled_)
        line.length +=
            RowText(frame_, row, unicode_, bytes + line.length, sizeof(bytes) - line.length);
      AppendCapability(line, "el");
      output_.Write(bytes, line.length);
    }
  }
  const int column = CursorColumnOnScreen();
  const int row = CursorRowOnScreen();
  Sink cursor{bytes, sizeof(bytes), 0};
  AppendCursorAddress(cursor, row, column);
  output_.Write(bytes, cursor.length);
}

void NcursesTerminal::PrintLastFrame() {
  if (!alternateScreen_ || !videoEnabled_) return;
  const int rows = LastUsedRow(frame_);
  char line[kScreenColumns * 4 + 2];
  for (int row = 0; row < rows; ++row) {
    std::size_t length = RowText(frame_, row, unicode_, line, sizeof(line) - 1);
    line[length++] = '\n';
    output_.Write(line, length);
  }
}

}  // namespace quorvane::host
