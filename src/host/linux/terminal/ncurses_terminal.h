#pragma once
// The sysop's screen and keyboard through ncursesw. Video memory is drawn cell
// by cell as code page 437 glyphs in the PC's colours; only cells that changed
// since the last frame are drawn again. Keys become BIOS keystrokes.
//
// The terminal is left as it was found on every way out. Where it has an
// alternate screen, ncurses uses it and leaving it would take the door's last
// screen away with it (and with it a message the door ended on), so the last
// frame's rows are put on the normal screen whenever the terminal is given
// back. At the end they are printed line by line below what was there; for
// the sysop's shell they are drawn in place on the door's rows, with the
// cursor where the door's cursor is, so the shell's first prompt comes right
// below the door's last line and nothing scrolls away.
//
// Without a terminal (headless) the screen exists only in the emulated PC.
// Lines for the sysop go to standard error unless that is this terminal.

#include <termios.h>

#include <cstdint>
#include <cstdio>

#include "host/linux/terminal/screen_text.h"
#include "host/linux/terminal/terminal_colours.h"
#include "host/linux/terminal/terminal_keys.h"
#include "host/linux/terminal/terminal_output.h"
#include "host/sysop_terminal.h"

struct screen;

namespace quorvane::host {

class NcursesTerminal : public SysopTerminal {
 public:
  // ESC with nothing after it for this long is the Esc key.
  static constexpr int kEscapeDelayMillis = 25;
  // How long the terminal is given to take the last bytes before the door
  // ends or hands the terminal to the sysop's program.
  static constexpr int kHandOverMillis = 100;
  // Why Open() left the door headless.
  enum class Refusal { kNone, kCannotDrive, kInBackground, kInUse };

  NcursesTerminal() = default;  // headless until Open
  ~NcursesTerminal() override;
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // Takes the terminal on these descriptors (they stay open, untouched, and
  // are not closed here). False, and still headless, when ncurses cannot
  // drive it, the door is not in its foreground or another door has it:
  // refusal() says which.
  bool Open(int inputFd, int outputFd, const char* terminalType = nullptr);
  Refusal refusal() const { return refusal_; }
  // The refusal in words, for the sysop.
  static const char* Describe(Refusal refusal);
  // Gives the terminal back in its normal mode with the last frame on it.
  void Close();

  bool Attached() const override { return screen_ != nullptr; }
  void Present(const ScreenImage& image) override;
  bool PollKey(Keystroke& key) override;
  void Beep() override;
  int WaitDescriptor() const override;
  void Suspend() override;
  void Resume() override;
  void DiscardKeys() override;
  // Text of the program's own for whoever has the terminal while it is
  // handed over (the sysop's shell), as it stands.
  void WriteWhileSuspended(const char* text);
  void ReportToSysop(const char* utf8Line) override;

  // While the terminal has not taken all it was sent: the descriptor to
  // poll for room (-1 otherwise), and what to do when there is.
  int RoomDescriptor() const;
  void HandleRoom();
  // Keys decoded and waiting, which poll() on the descriptor cannot see.
  bool InputBuffered() const;
  // The waiter has just seen the descriptor without input: the next poll for
  // a key need not ask the terminal again (a syscall on every timer tick).
  void NoteNoInputWaiting() { noInputWaiting_ = true; }
  // The terminal changed its size: fit to it and draw again.
  void HandleResize();
  // A line of the program's own (ASCII) under the screen, on a terminal with
  // a row to spare; the screen's 25 rows are never covered by it.
  void SetNote(const char* text);
  bool suspended() const { return suspended_; }
  int inputDescriptor() const { return inputFd_; }
  int outputDescriptor() const { return outputFd_; }

 private:
  void ReadInput();
  void TakeModes();
  void SetModes(const termios& modes);
  void Draw();
  void DrawNow();
  void DrawCell(int index);
  void DrawTooSmall();
  void DrawNote();
  void RedrawAll();
  void FitToSize();
  void PrintLastFrame();
  void HandOverAtCursor();
  int CursorColumnOnScreen() const;
  int CursorRowOnScreen() const;
  void ArmRescue(const termios& found);

  struct screen* screen_ = nullptr;
  std::FILE* input_ = nullptr;
  std::FILE* curses_ = nullptr;  // the pipe ncurses writes into
  TerminalOutput output_;
  termios found_{};
  Refusal refusal_ = Refusal::kNone;
  int inputFd_ = -1;  // as given
  int outputFd_ = -1;
  int ownIn_ = -1;  // the door's own, non-blocking
  int ownOut_ = -1;
  bool frameWaiting_ = false;
  bool unicode_ = true;
  bool alternateScreen_ = false;
  ColourMode colourMode_ = ColourMode::kMonochrome;
  bool suspended_ = false;
  bool tooSmall_ = false;
  bool noInputWaiting_ = false;
  char note_[kScreenColumns + 1] = {};

  // The frame last presented, and what the terminal shows of it.
  uint8_t frame_[kScreenBytes] = {};
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  uint16_t cursorShape_ = 0x0607;
  bool videoEnabled_ = true;
  bool framePresented_ = false;

  uint8_t drawn_[kScreenBytes] = {};
  bool drawnValid_ = false;  // false: every cell is drawn at the next frame
  bool blankShown_ = false;
  int drawnColumn_ = -1;
  int drawnRow_ = -1;
  int drawnVisibility_ = -1;

  TerminalKeyDecoder decoder_;
};

}  // namespace quorvane::host
