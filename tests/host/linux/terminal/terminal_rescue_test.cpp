#include "host/linux/terminal/terminal_rescue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "support/pseudo_terminal.h"

namespace quorvane::host {
namespace {

using testing::PseudoTerminal;

// In a child: the terminal taken into raw mode, then the program dies in one
// of the ways that skip its normal end. The terminal must be as it was.
TEST(TerminalRescueTest, TheProgramDyingPutsTheTerminalBack) {
  const struct {
    const char* how;
    void (*die)();
  } cases[] = {
      {"a fault signal sent", [] { kill(getpid(), SIGSEGV); }},
      {"abort", [] { std::abort(); }},
      {"an uncaught exception", [] { std::terminate(); }},
      {"exit() from elsewhere", [] { std::exit(3); }},
      {"SIGQUIT", [] { kill(getpid(), SIGQUIT); }},
  };
  for (const auto& c : cases) {
    PseudoTerminal pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      terminal_rescue::InstallLastResorts();
      terminal_rescue::Arm(pty.slave(), before, "<restored>");
      termios raw = before;
      cfmakeraw(&raw);
      tcsetattr(pty.slave(), TCSANOW, &raw);
      c.die();
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << c.how;
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.how << ": it lived on";
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.how;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << c.how;
    EXPECT_EQ(after.c_oflag, before.c_oflag) << c.how;
    EXPECT_TRUE(pty.WaitForOutput("<restored>")) << c.how;
  }
}

TEST(TerminalRescueTest, DisarmedItTouchesNothing) {
  PseudoTerminal pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  terminal_rescue::Arm(pty.slave(), before, "<restored>");
  terminal_rescue::Disarm();
  termios raw = before;
  cfmakeraw(&raw);
  tcsetattr(pty.slave(), TCSANOW, &raw);
  terminal_rescue::Restore();
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_lflag, raw.c_lflag);
  EXPECT_EQ(pty.TakeOutput(), "");
}

}  // namespace
}  // namespace quorvane::host
