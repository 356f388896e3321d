#include "host/linux/terminal/terminal_rescue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

using testing::PseudoTerminal;

// In a child: the terminal taken into raw mode, then the program dies in one
// of the ways that skip its normal end. The terminal must be as it was, the
// console's socket gone, and a signal must still end the process as that signal.
TEST(TerminalRescueTest, TheProgramDyingPutsTheTerminalBack) {
  const struct {
    const char* how;
    int signal;  // sent to itself; 0: die() instead
    void (*die)();
  } cases[] = {
      {"a fault signal sent", SIGSEGV, nullptr},
      {"abort", 0, [] { std::abort(); }},
      {"an uncaught exception", 0, [] { std::terminate(); }},
      {"exit() from elsewhere", 0, [] { std::exit(3); }},
      {"SIGQUIT", SIGQUIT, nullptr},
      {"SIGUSR1", SIGUSR1, nullptr},
      {"SIGUSR2", SIGUSR2, nullptr},
      {"SIGALRM", SIGALRM, nullptr},
      {"SIGVTALRM", SIGVTALRM, nullptr},
      {"SIGPROF", SIGPROF, nullptr},
      {"SIGIO", SIGIO, nullptr},
      {"SIGPWR", SIGPWR, nullptr},
      {"SIGSTKFLT", SIGSTKFLT, nullptr},
      {"the first real-time signal", -1, nullptr},
      {"the last real-time signal", -2, nullptr},
  };
  for (const auto& c : cases) {
    const int signal = c.signal == -1 ? SIGRTMIN : c.signal == -2 ? SIGRTMAX : c.signal;
    PseudoTerminal pty;
    testing::TempDir dir;
    dir.Write("1234.sock", "");
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      terminal_rescue::InstallLastResorts();
      terminal_rescue::Arm(pty.slave(), before, "<restored>");
      terminal_rescue::RemoveOnExit(open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC),
                                    "1234.sock");
      termios raw = before;
      cfmakeraw(&raw);
      tcsetattr(pty.slave(), TCSANOW, &raw);
      if (signal) kill(getpid(), signal);
      if (c.die) c.die();
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << c.how;
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.how << ": it lived on";
    // A sanitizer reports a fault and exits instead (after the rescue).
    if (signal && signal != SIGSEGV) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << c.how;
    }
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.how;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << c.how;
    EXPECT_EQ(after.c_oflag, before.c_oflag) << c.how;
    EXPECT_TRUE(pty.WaitForOutput("<restored>")) << c.how;
    EXPECT_FALSE(dir.Exists("1234.sock")) << c.how;
  }
}

// Whoever started the door ignored the signal: it ends nothing and the
// terminal stays the program's.
TEST(TerminalRescueTest, ASignalFoundIgnoredStaysIgnored) {
  PseudoTerminal pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGUSR1, SIG_IGN);
    terminal_rescue::InstallLastResorts();
    terminal_rescue::Arm(pty.slave(), before, "<restored>");
    termios raw = before;
    cfmakeraw(&raw);
    tcsetattr(pty.slave(), TCSANOW, &raw);
    kill(getpid(), SIGUSR1);
    termios now{};
    tcgetattr(pty.slave(), &now);
    _exit(now.c_lflag == raw.c_lflag ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The sysop's program on the terminal ends with the door that dies: it holds
// the write end of a pipe, so its end shows as the end of the pipe.
TEST(TerminalRescueTest, TheSysopsProgramIsHungUpWhenTheProgramDies) {
  PseudoTerminal pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  int gone[2];
  ASSERT_EQ(pipe(gone), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    terminal_rescue::InstallLastResorts();
    terminal_rescue::Arm(pty.slave(), before, "<restored>");
    // Before the fork: a hang-up may reach the program before its first step.
    signal(SIGHUP, SIG_DFL);
    const pid_t program = fork();
    if (program == 0) {
      close(gone[0]);
      for (;;) pause();
    }
    close(gone[1]);
    terminal_rescue::HangUpOnExit(program);
    kill(getpid(), SIGSEGV);
    _exit(0);  // not reached
  }
  close(gone[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "it lived on";
  pollfd end{gone[0], POLLIN, 0};
  ASSERT_EQ(poll(&end, 1, 10'000), 1) << "the sysop's program outlived the program";
  char byte;
  EXPECT_EQ(read(gone[0], &byte, 1), 0);
  close(gone[0]);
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
