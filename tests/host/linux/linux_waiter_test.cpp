#include "host/linux/linux_waiter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "host/linux/endpoint/console_endpoint.h"
#include "host/linux/linux_clock.h"
#include "host/linux/process/signal_events.h"
#include "host/linux/terminal/ncurses_terminal.h"
#include "host/sim/simulated_host.h"
#include "support/console_test_viewer.h"
#include "support/descriptor_line.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

using testing::DescriptorLine;
using testing::PseudoTerminal;

// In microseconds, so 30 seconds: a missed event fails a check after that time instead of hanging
// the run.
constexpr int64_t kLongWait = 30'000'000;  // never reached when the waiter works

class LinuxWaiterTest : public ::testing::Test {
 protected:
  LinuxWaiterTest() {
    if (pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~LinuxWaiterTest() override {
    for (const int fd : pipe_)
      if (fd >= 0) close(fd);
  }
  int64_t Now() { return clock_.MonotonicMicros(); }

  LinuxClock clock_;
  SignalEvents signals_;
  // Declared after the clock and the signals, because members are built in this order and the
  // waiter is handed both.
  LinuxWaiter waiter_{clock_, signals_};
  int pipe_[2];
};

TEST_F(LinuxWaiterTest, ReturnsAtTheDeadline) {
  const int64_t deadline = Now() + 2000;
  waiter_.WaitUntil(deadline);
  EXPECT_GE(Now(), deadline);
  EXPECT_EQ(waiter_.wakeups(), 1u);
}

TEST_F(LinuxWaiterTest, WakesForInputOnALine) {
  DescriptorLine line(pipe_[0]);
  ASSERT_TRUE(waiter_.AddLine(&line));
  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  const int64_t start = Now();
  EXPECT_EQ(waiter_.WaitForLinesOrSignal(start + kLongWait, true), LinuxWaiter::kLineEvent);
  waiter_.WaitUntil(start + kLongWait);
  EXPECT_LT(Now() - start, kLongWait);
  // Gone again, the line wakes nobody.
  waiter_.RemoveLine(&line);
  // The test never read the byte, so it is still in the pipe and only the removal explains the
  // timeout.
  EXPECT_EQ(waiter_.WaitForLinesOrSignal(Now(), true), LinuxWaiter::kTimedOut);
}

TEST_F(LinuxWaiterTest, WaitsForRoomToSendOnlyWhileOutputIsPending) {
  DescriptorLine line(pipe_[1]);  // a pipe's write end always has room here
  waiter_.AddLine(&line);
  EXPECT_EQ(waiter_.WaitForLinesOrSignal(Now(), true), LinuxWaiter::kTimedOut);
  line.outputPending = true;
  EXPECT_EQ(waiter_.WaitForLinesOrSignal(Now(), true), LinuxWaiter::kLineEvent);
  // The output is still pending, but with false as the second argument it does not count as a
  // reason to wake.
  EXPECT_EQ(waiter_.WaitForLinesOrSignal(Now(), false), LinuxWaiter::kTimedOut);
}

TEST_F(LinuxWaiterTest, AHungUpLineWakesOnceNotForever) {
  DescriptorLine line(pipe_[0]);
  waiter_.AddLine(&line);
  close(pipe_[1]);
  // Keeps the destructor from closing the same number a second time.
  pipe_[1] = -1;
  // A hang-up stays visible to poll() for good, so a waiter that went on watching this descriptor
  // would spin.
  EXPECT_EQ(waiter_.WaitForLinesOrSignal(Now() + kLongWait, true), LinuxWaiter::kLineEvent);
  EXPECT_EQ(waiter_.WaitForLinesOrSignal(Now(), true), LinuxWaiter::kTimedOut);
}

TEST_F(LinuxWaiterTest, EachStopSignalSetsTheFlagAndEndsWaiting) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // New objects for each signal, so a stop left over from one cannot satisfy the checks for the
    // next.
    SignalEvents fresh;
    LinuxWaiter waiter(clock_, fresh);
    ASSERT_FALSE(fresh.stopRequested());
    raise(signal);
    EXPECT_TRUE(fresh.stopRequested()) << signal;
    EXPECT_NE(*fresh.stopFlag(), 0) << signal;
    const int64_t start = Now();
    waiter.WaitUntil(start + kLongWait);
    EXPECT_LT(Now() - start, kLongWait) << signal;
  }
}

TEST_F(LinuxWaiterTest, OtherSignalsWakeTheWaitWithoutAStop) {
  for (const int signal : {SIGWINCH, SIGCHLD}) {
    raise(signal);
    EXPECT_EQ(waiter_.WaitForLinesOrSignal(Now() + kLongWait, true), LinuxWaiter::kSignal);
    EXPECT_FALSE(signals_.stopRequested());
  }
  raise(SIGPIPE);  // ignored: the door lives on
  // The timeout also shows that the wake from SIGCHLD was used up by its own wait.
  EXPECT_EQ(waiter_.WaitForLinesOrSignal(Now(), true), LinuxWaiter::kTimedOut);
}

// Keys the terminal already holds wake the door at once while the PC can take
// them; once its keyboard is full they are no reason to wake, and the door
// sleeps to its deadline in one wait instead of spinning.
TEST_F(LinuxWaiterTest, KeysHeldForAFullKeyboardWakeNobody) {
  PseudoTerminal pty;
  NcursesTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm"));
  waiter_.SetTerminal(&terminal);
  pty.Type("abc");
  // Taking one key leaves the rest of "abc" buffered inside the terminal object, where the
  // descriptor alone no longer announces it.
  Keystroke key;
  while (!terminal.PollKey(key)) waiter_.WaitUntil(Now() + kLongWait);
  ASSERT_TRUE(terminal.InputBuffered());

  const uint64_t before = waiter_.wakeups();
  waiter_.NoteKeyboardFull(false);
  const int64_t start = Now();
  waiter_.WaitUntil(start + kLongWait);
  EXPECT_LT(Now() - start, kLongWait);

  waiter_.NoteKeyboardFull(true);
  const int64_t deadline = Now() + 20'000;
  waiter_.WaitUntil(deadline);
  EXPECT_GE(Now(), deadline);
  // The first wait returned for the held keys without counting a wakeup, and the second counted
  // one at its deadline, hence one in total.
  EXPECT_EQ(waiter_.wakeups(), before + 1);
  terminal.Close();
}

// A door that sleeps still lets go of a connection that never says HELLO:
// the wait ends when its time is up, with nothing else to wake it.
TEST_F(LinuxWaiterTest, WakesWhenAConsoleConnectionsTimeToGreetIsUp) {
  testing::TempDir temp;
  SimulatedHost sim;
  sim.SetEnv("QUORVANE_CONSOLE_DIR", temp / "console");
  sim.SetAttached(false);
  ConsoleEndpoint endpoint(clock_, sim, sim, sim.host().lines);
  ASSERT_TRUE(endpoint.Start());
  waiter_.SetConsole(&endpoint);
  testing::ConsoleTestViewer silent(endpoint.socketPath());
  const int64_t start = Now();
  waiter_.WaitUntil(start + kLongWait);
  ASSERT_EQ(endpoint.viewerCount(), 1);
  waiter_.WaitUntil(start + kLongWait);
  EXPECT_EQ(endpoint.viewerCount(), 0);
  EXPECT_GE(Now() - start, ConsoleEndpoint::kHelloMicros);
  EXPECT_LT(Now() - start, kLongWait);
  EXPECT_FALSE(silent.Receive());
  waiter_.SetConsole(nullptr);
}

}  // namespace
}  // namespace quorvane::host
