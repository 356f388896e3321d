#include "host/linux/process/linux_process_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/linux/linux_clock.h"
#include "host/linux/linux_waiter.h"
#include "host/linux/process/signal_events.h"
#include "host/linux/terminal/ncurses_terminal.h"
#include "support/descriptor_line.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

using testing::DescriptorLine;

using testing::PseudoTerminal;
using testing::TempDir;

class LinuxProcessLauncherTest : public ::testing::Test {
 protected:
  LinuxProcessLauncherTest() {
    if (pipe(line_) != 0) line_[0] = line_[1] = -1;  // inheritable, as a careless line might be
  }
  ~LinuxProcessLauncherTest() override {
    for (const int fd : line_) close(fd);
  }
  // Not in the constructor, because a failing ASSERT returns from its function with a value-less
  // return that constructors may not use.
  void SetUp() override { ASSERT_TRUE(terminal_.Open(pty_.slave(), pty_.slave(), "xterm")); }

  PseudoTerminal pty_;
  LinuxClock clock_;
  SignalEvents signals_;
  NcursesTerminal terminal_;
  LinuxWaiter waiter_{clock_, signals_};
  LinuxProcessLauncher launcher_{terminal_, waiter_, signals_, clock_};
  int line_[2];
  TempDir dir_;
};

struct Hook {
  int calls = 0;
  int fifo = -1;
  bool callerGone = false;  // what the hook reports
  static bool Call(void* context) {
    Hook& hook = *static_cast<Hook*>(context);
    if (hook.calls++ == 0) [[maybe_unused]]
      ssize_t n = write(hook.fifo, "go\n", 3);
    return hook.callerGone;
  }
};

// The program waits for the hook to let it go, so it provably runs while the
// door keeps serving its line; then it reports what it inherited.
TEST_F(LinuxProcessLauncherTest, RunsTheProgramOnTheTerminalWithNothingOfTheDoorsInherited) {
  const std::string fifo = dir_ / "go";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Hook hook;
  // Opened for both reading and writing, since a non-blocking open for writing alone fails while
  // the fifo has no reader. O_CLOEXEC keeps this end out of the program.
  hook.fifo = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(hook.fifo, 0);
  const std::string result = dir_ / "result";
  const std::string script = dir_ / "shell";
  // A descriptor still open in the script adds an "inherited" line ahead of the signal mask, and
  // the terminal line appears only if 0, 1 and 2 are all terminals.
  dir_.Write("shell",
             "#!/bin/sh\n"
             "read go < " +
                 fifo +
                 "\n"
                 "for fd in " +
                 std::to_string(line_[0]) + " " + std::to_string(line_[1]) + " " +
                 std::to_string(pty_.master()) +
                 "; do\n"
                 "  [ -e /proc/$$/fd/$fd ] && echo \"inherited $fd\"\n"
                 "done > " +
                 result +
                 "\n"
                 "grep SigIgn /proc/$$/status >> " +
                 result +
                 "\n"
                 "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo 'on the terminal' >> " +
                 result + "\n");
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);

  DescriptorLine line(line_[0]);
  waiter_.AddLine(&line);
  ASSERT_EQ(write(line_[1], "x", 1), 1);  // the caller typed something

  EXPECT_TRUE(launcher_.Run(script.c_str(), Hook::Call, &hook));
  EXPECT_GE(hook.calls, 1);
  // Nothing ignored but glibc's two internal signals (32 and 33), which no program
  // can name and which an ignoring parent of the test (make, ctest) hands down.
  const std::string report = dir_.Read("result");
  // rfind() at position 0 matches only the very start, so an "inherited" line in front fails here
  // too.
  ASSERT_EQ(report.rfind("SigIgn:\t", 0), 0u) << report;
  // The label takes 8 characters and the mask 16 hex digits, so the newline is at 24 and the next
  // line starts at 25.
  const unsigned long long ignored = std::stoull(report.substr(8, 16), nullptr, 16);
  // Signal n is bit n-1 of the mask, so 32 and 33 are bits 31 and 32, together 0x180000000.
  EXPECT_EQ(ignored & ~0x180000000ULL, 0u) << report;
  EXPECT_EQ(report.substr(25), "on the terminal\n") << report;
  EXPECT_TRUE(terminal_.Attached());
  EXPECT_FALSE(terminal_.suspended());
  EXPECT_NE(terminal_.WaitDescriptor(), -1);
  close(hook.fifo);
}

// A caller who hangs up while the program runs: the sysop is told once, on
// the program's terminal, and the program goes on to its own end.
TEST_F(LinuxProcessLauncherTest, TheSysopHearsOfACallerWhoHungUp) {
  for (const bool gone : {false, true}) {
    const std::string fifo = dir_ / ("go" + std::to_string(gone));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Hook hook;
    hook.callerGone = gone;
    hook.fifo = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(hook.fifo, 0);
    const std::string script = dir_ / "shell";
    dir_.Write("shell", "#!/bin/sh\nread go < " + fifo + "\necho shell done\n");
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    DescriptorLine line(line_[0]);
    waiter_.AddLine(&line);
    ASSERT_EQ(write(line_[1], "x", 1), 1);  // the line wakes the wait
    EXPECT_TRUE(launcher_.Run(script.c_str(), Hook::Call, &hook));
    waiter_.RemoveLine(&line);
    close(hook.fifo);
    ASSERT_TRUE(pty_.WaitForOutput("shell done"));
    const std::string shown = pty_.TakeOutput();
    const std::string told =
        "quorvane: the caller has hung up; the door ends when this shell exits.";
    EXPECT_EQ(shown.find(told) != std::string::npos, gone) << shown;
    if (gone) {
      EXPECT_EQ(shown.find(told, shown.find(told) + 1), std::string::npos) << "once";
    }
  }
}

TEST_F(LinuxProcessLauncherTest, AProgramThatCannotStartIsReportedAndTheTerminalIsTakenBack) {
  // A full path and a bare name, neither of which names a program.
  EXPECT_FALSE(launcher_.Run((dir_ / "no-such-program").c_str(), nullptr, nullptr));
  EXPECT_FALSE(launcher_.Run("quorvane-no-such-program-on-path", nullptr, nullptr));
  EXPECT_FALSE(terminal_.suspended());
  EXPECT_NE(terminal_.WaitDescriptor(), -1);
}

TEST(LinuxProcessLauncherHeadlessTest, WithoutATerminalThereIsNowhereToRunIt) {
  LinuxClock clock;
  SignalEvents signals;
  NcursesTerminal headless;
  LinuxWaiter waiter(clock, signals);
  LinuxProcessLauncher launcher(headless, waiter, signals, clock);
  EXPECT_FALSE(launcher.Run("/bin/true", nullptr, nullptr));
}

}  // namespace
}  // namespace quorvane::host
