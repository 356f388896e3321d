#include "host/linux/terminal/ncurses_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/pseudo_terminal.h"

namespace quorvane::host {
namespace {

using testing::PseudoTerminal;

// A blank text screen and the image that refers to it. Each cell is two bytes, the character and
// then its attribute. The image points at this object's own array, so a later Put() shows in the
// next Present() without any further step, and a copy of a Frame would still refer to the first
// one's cells.
struct Frame {
  uint8_t cells[kScreenBytes];
  ScreenImage image;
  Frame() {
    for (std::size_t i = 0; i < kScreenBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    image.cells = cells;
  }
  // Changes the character bytes and leaves the attributes alone. Column 10 of row 5 on an
  // 80-column screen starts at byte (5 * 80 + 10) * 2 = 820. Nothing stops at the row's end, so
  // the caller must choose text that fits.
  void Put(int column, int row, const char* text) {
    for (int i = 0; text[i]; ++i)
      cells[(row * kScreenColumns + column + i) * 2] = static_cast<uint8_t>(text[i]);
  }
};

class NcursesTerminalTest : public ::testing::Test {
 protected:
  void OpenOn(PseudoTerminal& pty) {
    // Must come before Open(), which changes the modes.
    tcgetattr(pty.slave(), &before_);
    ASSERT_TRUE(terminal_.Open(pty.slave(), pty.slave(), "xterm"));
  }

  // Waits on the terminal's descriptor as the waiter would, then polls.
  bool NextKey(Keystroke& key) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
      // Asked before sleeping, since a key may already be held while the descriptor stays quiet.
      if (terminal_.PollKey(key)) return true;
      pollfd fd{terminal_.WaitDescriptor(), POLLIN, 0};
      // The 100 ms limit brings PollKey() round again even without new bytes, as a key that is
      // recognised only after a pause would need.
      poll(&fd, 1, 100);
    }
    return false;
  }

  termios before_{};
  NcursesTerminal terminal_;
};

TEST_F(NcursesTerminalTest, HeadlessUntilOpenedAndReportsGoToStandardError) {
  EXPECT_FALSE(terminal_.Attached());
  EXPECT_EQ(terminal_.WaitDescriptor(), -1);
  Keystroke key;
  EXPECT_FALSE(terminal_.PollKey(key));
  Frame frame;
  terminal_.Present(frame.image);  // only kept in memory
  ::testing::internal::CaptureStderr();
  terminal_.ReportToSysop("File Not Found - QUORVANE.MNU");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "File Not Found - QUORVANE.MNU\n");
}

// A launcher's terminal nobody reads: its log is standard error, which gets
// the line; standard error on the terminal itself would draw into the screen.
TEST_F(NcursesTerminalTest, ReportsGoToStandardErrorUnlessItIsTheTerminal) {
  PseudoTerminal pty;
  OpenOn(pty);
  ::testing::internal::CaptureStderr();
  terminal_.ReportToSysop("\xE2\x96\xA0 ERROR: C:\\BBS\\DOOR.SYS not found!");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\xE2\x96\xA0 ERROR: C:\\BBS\\DOOR.SYS not found!\n");

  const int saved = dup(STDERR_FILENO);
  dup2(pty.slave(), STDERR_FILENO);
  terminal_.ReportToSysop("not on the screen");
  dup2(saved, STDERR_FILENO);
  close(saved);
  ASSERT_EQ(write(pty.slave(), "MARK", 4), 4);
  ASSERT_TRUE(pty.WaitForOutput("MARK"));  // everything written before it has arrived
  EXPECT_EQ(pty.output().find("not on the screen"), std::string::npos);
}

TEST_F(NcursesTerminalTest, ATerminalItCannotDriveStaysHeadlessWithItsModesAsFound) {
  // The first type is known to terminfo but cannot place the cursor; the second has no entry at
  // all.
  const char* types[] = {"dumb", "quorvane-no-such-terminal"};
  for (const char* type : types) {
    SCOPED_TRACE(type);
    PseudoTerminal pty;
    termios before{};
    tcgetattr(pty.slave(), &before);
    NcursesTerminal terminal;
    EXPECT_FALSE(terminal.Open(pty.slave(), pty.slave(), type));
    EXPECT_FALSE(terminal.Attached());
    EXPECT_EQ(terminal.WaitDescriptor(), -1);
    termios after{};
    tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

TEST_F(NcursesTerminalTest, KeysTypedOnARealTerminal) {
  PseudoTerminal pty;
  OpenOn(pty);
  // Expected values are the character and then the scan code, with character 0 for keys that have
  // none, such as F1. The Alt+D string is written in two pieces because d is a hex digit and would
  // otherwise be read as part of the \x1B escape.
  const struct {
    const char* what;
    const char* typed;
    Keystroke expected;
  } cases[] = {
      {"Enter", "\r", {0x0D, 0x1C}},
      {"F1 as xterm sends it", "\x1BOP", {0, 0x3B}},
      {"F10", "\x1B[21~", {0, 0x44}},
      {"Home", "\x1BOH", {0, 0x47}},
      {"Ctrl+Right, a key terminfo names", "\x1B[1;5C", {0, 0x74}},
      {"Alt+D",
       "\x1B"
       "d",
       {0, 0x20}},
      {"Esc alone", "\x1B", {0x1B, 0x01}},
      {"Backspace", "\x7F", {0x08, 0x0E}},
  };
  for (const auto& c : cases) {
    pty.Type(c.typed);
    Keystroke key;
    ASSERT_TRUE(NextKey(key)) << c.what;
    EXPECT_EQ(key.ascii, c.expected.ascii) << c.what;
    EXPECT_EQ(key.scan, c.expected.scan) << c.what;
    // An escape sequence has to be used up whole; leftover bytes would also spoil the next case.
    EXPECT_FALSE(terminal_.PollKey(key)) << c.what << " gave a second key";
  }
}

TEST_F(NcursesTerminalTest, DrawsOnlyWhatChangedAndNeverACellAsAControlSequence) {
  PseudoTerminal pty;
  OpenOn(pty);
  Frame frame;
  frame.Put(0, 0, "Hello");
  // Sent raw, these cells would set the window title and clear the screen.
  frame.Put(0, 1, "\x1B]0;PWNED\x07\x1B[2J");
  terminal_.Present(frame.image);
  ASSERT_TRUE(pty.WaitForOutput("Hello"));
  ASSERT_TRUE(pty.WaitForOutput("PWNED"));
  const std::string first = pty.TakeOutput();
  EXPECT_EQ(first.find("\x1B]0;PWNED"), std::string::npos);
  // Nothing in this test calls Beep(), so a bell byte could come only from a cell.
  EXPECT_EQ(first.find('\x07'), std::string::npos);

  terminal_.Present(frame.image);  // nothing changed
  // The unchanged frame gives no output to wait for, so a marker on another row shows when both
  // frames have been handled.
  frame.Put(10, 5, "Marker");
  terminal_.Present(frame.image);
  ASSERT_TRUE(pty.WaitForOutput("Marker"));
  const std::string next = pty.TakeOutput();
  EXPECT_EQ(next.find("Hello"), std::string::npos) << "an unchanged row was drawn again";
  EXPECT_EQ(next.find("PWNED"), std::string::npos) << "an unchanged row was drawn again";
}

TEST_F(NcursesTerminalTest, BlankedVideoShowsNothingAndTheCursorShapeIsFollowed) {
  PseudoTerminal pty;
  OpenOn(pty);
  Frame frame;
  frame.Put(0, 0, "Hidden");
  frame.image.videoEnabled = false;
  terminal_.Present(frame.image);
  terminal_.Beep();  // output arrives in order: once the bell is here, the frame is too
  ASSERT_TRUE(pty.WaitForOutput("\x07"));
  const std::string blanked = pty.TakeOutput();
  EXPECT_EQ(blanked.find("Hidden"), std::string::npos) << "drawn while blanked";
  EXPECT_NE(blanked.find("\x1B[?25l"), std::string::npos) << "no cursor (xterm's civis)";
  frame.image.cursorShape = 0x2000;  // hidden, as the status line hides it
  frame.image.videoEnabled = true;
  frame.Put(0, 1, "Shown");
  // Row 0 has not changed since the blanked frame, yet it must be drawn now because it was never
  // sent.
  terminal_.Present(frame.image);
  ASSERT_TRUE(pty.WaitForOutput("Shown"));
  const std::string shown = pty.TakeOutput();
  EXPECT_NE(shown.find("Hidden"), std::string::npos) << "the whole screen comes back";
  EXPECT_EQ(shown.find("\x1B[?25h"), std::string::npos) << "a hidden shape showed the cursor";

  // Only the cursor differs from the last frame, and that alone must produce output.
  frame.image.cursorShape = 0x0607;
  frame.image.cursorColumn = 5;
  frame.image.cursorRow = 3;
  terminal_.Present(frame.image);
  EXPECT_TRUE(pty.WaitForOutput("\x1B[?25h")) << "xterm's cnorm";
}

TEST_F(NcursesTerminalTest, TooSmallATerminalGetsAMessageUntilItGrows) {
  PseudoTerminal pty(70, 20);
  OpenOn(pty);
  Frame frame;
  frame.Put(1, 0, "Quorvane");
  terminal_.Present(frame.image);
  ASSERT_TRUE(pty.WaitForOutput("at least 80 x 25"));
  pty.TakeOutput();
  pty.Resize(100, 30);
  // There is no new Present() after this, so the screen has to be redrawn from the frame the
  // terminal kept.
  terminal_.HandleResize();
  EXPECT_TRUE(pty.WaitForOutput("Quorvane"));
}

TEST_F(NcursesTerminalTest, TheNoteShowsOnlyBelowTheScreenWhereARowIsSpare) {
  // Exactly the size of the screen, which leaves no row for the note; the resize to 26 rows below
  // adds one.
  PseudoTerminal pty(80, 25);
  terminal_.SetNote("Ctrl-] detaches");
  OpenOn(pty);
  Frame frame;
  frame.Put(0, 24, "Status row");
  terminal_.Present(frame.image);
  terminal_.Beep();  // output arrives in order: once the bell is here, the frame is too
  ASSERT_TRUE(pty.WaitForOutput("\x07"));
  EXPECT_EQ(pty.TakeOutput().find("Ctrl-]"), std::string::npos) << "the note covered the screen";

  pty.Resize(80, 26);
  terminal_.HandleResize();
  ASSERT_TRUE(pty.WaitForOutput("Ctrl-] detaches"));
  ASSERT_TRUE(pty.WaitForOutput("Status row")) << "the screen was not drawn again";
  // Rows are drawn from the top: the last row of the screen comes before the note.
  const std::string output = pty.TakeOutput();
  // Both texts were waited for above, so neither find() comes back empty-handed and decides the
  // comparison by npos.
  EXPECT_LT(output.find("Status row"), output.find("Ctrl-] detaches"));
}

TEST_F(NcursesTerminalTest, GivenBackWithItsModesAndTheLastFrameOnTheNormalScreen) {
  PseudoTerminal pty;
  OpenOn(pty);
  Frame frame;
  frame.Put(0, 22, "File Not Found - QUORVANE.MNU");
  terminal_.Present(frame.image);
  ASSERT_TRUE(pty.WaitForOutput("QUORVANE.MNU"));
  // Drops the first drawing, so that the text awaited after Close() is written by Close() itself.
  pty.TakeOutput();
  terminal_.Close();
  EXPECT_FALSE(terminal_.Attached());
  ASSERT_TRUE(pty.WaitForOutput("QUORVANE.MNU\r\n"));  // the pty turns LF into CR LF
  const std::string output = pty.output();
  const std::size_t normalScreen = output.find("\x1B[?1049l");  // xterm's rmcup
  ASSERT_NE(normalScreen, std::string::npos);
  // The search starts at the switch to the normal screen, because text sent before it disappears
  // with the alternate one.
  EXPECT_NE(output.find("File Not Found - QUORVANE.MNU", normalScreen), std::string::npos);

  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof(after.c_cc)), 0);
}

// The sysop's shell starts where the door's cursor is, right below the door's
// last line: the door's rows are drawn in place on the normal screen, and no
// line end scrolls the top row away.
TEST_F(NcursesTerminalTest, SuspendedTheDoorsRowsStayInPlaceWithTheCursorWhereTheDoorsWas) {
  PseudoTerminal pty;
  OpenOn(pty);
  Frame frame;
  frame.Put(0, 0, "Type EXIT to return to the door.....");
  frame.Put(1, 24, "Status row");
  // Counted from 0, while the escape sequence counts from 1, so column 5 of row 1 becomes "2;6".
  frame.image.cursorColumn = 5;
  frame.image.cursorRow = 1;
  terminal_.Present(frame.image);
  ASSERT_TRUE(pty.WaitForOutput("Status row"));
  pty.TakeOutput();
  terminal_.Suspend();
  ASSERT_TRUE(pty.WaitForOutput("\x1B[2;6H"));  // xterm's cup to row 2, column 6
  const std::string output = pty.output();
  const std::size_t normalScreen = output.rfind("\x1B[?1049l");
  ASSERT_NE(normalScreen, std::string::npos);
  const std::string handedOver = output.substr(normalScreen);
  // Each row is placed by its own cursor move, and its trailing blanks are replaced by a clear to
  // the line's end.
  EXPECT_NE(handedOver.find("\x1B[1;1HType EXIT to return to the door.....\x1B[K"),
            std::string::npos);
  // The text was put in column 1, so the blank in column 0 is sent ahead of it.
  EXPECT_NE(handedOver.find("\x1B[25;1H Status row\x1B[K"), std::string::npos);
  EXPECT_EQ(handedOver.find('\n'), std::string::npos) << "a line end scrolls the screen";
  // The cursor sequence is 6 characters long, counting the escape as one.
  EXPECT_EQ(handedOver.substr(handedOver.size() - 6), "\x1B[2;6H") << "the cursor last";
}

TEST_F(NcursesTerminalTest, SuspendedItNeitherDrawsNorReadsKeys) {
  PseudoTerminal pty;
  OpenOn(pty);
  terminal_.Suspend();
  // With no descriptor to watch, a waiter is not woken by keys meant for the other program.
  EXPECT_EQ(terminal_.WaitDescriptor(), -1);
  pty.Type("x");
  Keystroke key;
  EXPECT_FALSE(terminal_.PollKey(key));  // the key belongs to the sysop's program
  Frame frame;
  frame.Put(0, 0, "Back again");
  // Not drawn now but remembered, as Resume() has to show it without another Present().
  terminal_.Present(frame.image);
  pty.TakeOutput();
  terminal_.Resume();
  EXPECT_TRUE(pty.WaitForOutput("Back again"));
  // Nobody read the x during the suspension, so it is still waiting and Resume() must not discard
  // it.
  ASSERT_TRUE(NextKey(key));
  EXPECT_EQ(key.ascii, 'x');
}

// A terminal nobody reads (a BBS's pseudo-terminal that no one shows) fills
// up: every frame after that is skipped at once, never waited on, and once
// the terminal takes bytes again the latest frame is the one drawn.
TEST_F(NcursesTerminalTest, ATerminalNobodyReadsNeverHoldsTheDoorBack) {
  PseudoTerminal pty;
  OpenOn(pty);
  Frame frame;
  char text[16];
  for (int n = 0; n < 5000; ++n) {  // megabytes' worth: every cell changes each time
    for (int row = 0; row < kScreenRows; ++row) {
      std::snprintf(text, sizeof(text), "%c%07d", 'A' + row % 26, n);
      for (int column = 0; column + 8 <= kScreenColumns; column += 8) frame.Put(column, row, text);
      frame.cells[(row * kScreenColumns) * 2 + 1] = static_cast<uint8_t>(n % 15 + 1);
    }
    terminal_.Present(frame.image);
  }
  ASSERT_GE(terminal_.RoomDescriptor(), 0) << "the terminal was full";
  frame.Put(10, 3, "Latest frame");
  terminal_.Present(frame.image);
  // The sysop's side reads again: the waiter's poll for room draws the latest.
  pty.TakeOutput();
  std::string shown;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shown.find("Latest frame") == std::string::npos &&
         std::chrono::steady_clock::now() < giveUp) {
    pollfd ready[2] = {{pty.master(), POLLIN, 0}, {terminal_.RoomDescriptor(), POLLOUT, 0}};
    poll(ready, 2, 100);
    char bytes[4096];
    const ssize_t n = ready[0].revents ? read(pty.master(), bytes, sizeof(bytes)) : 0;
    if (n > 0) shown.append(bytes, static_cast<std::size_t>(n));
    if (terminal_.RoomDescriptor() >= 0) terminal_.HandleRoom();
  }
  EXPECT_NE(shown.find("Latest frame"), std::string::npos);
}

// One terminal, one door: a second door started from it runs headless, and
// so does a door that is not in the terminal's foreground.
TEST_F(NcursesTerminalTest, OneDoorPerTerminalAndOnlyFromItsForeground) {
  PseudoTerminal pty;
  OpenOn(pty);
  NcursesTerminal second;
  EXPECT_FALSE(second.Open(pty.slave(), pty.slave(), "xterm"));
  EXPECT_EQ(second.refusal(), NcursesTerminal::Refusal::kInUse);
  terminal_.Close();
  EXPECT_TRUE(second.Open(pty.slave(), pty.slave(), "xterm")) << "free again once given back";
  second.Close();

  // In a session of its own with the pseudo-terminal as its controlling
  // terminal, a child process that is not in the foreground group is refused.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    ioctl(pty.slave(), TIOCSCTTY, 0);
    const pid_t foreground = fork();
    if (foreground == 0) {
      setpgid(0, 0);  // a job of its own, in the background
      NcursesTerminal background;
      const bool opened = background.Open(pty.slave(), pty.slave(), "xterm");
      _exit(!opened && background.refusal() == NcursesTerminal::Refusal::kInBackground ? 0 : 1);
    }
    int status = 0;
    waitpid(foreground, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace quorvane::host
