// The sysop's shell started from an attached viewer: it runs on a
// pseudo-terminal of its own, relayed to that viewer, with nothing of the
// door's inherited, whether or not the door has a terminal.
#include "host/linux/process/viewer_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/linux/linux_clock.h"
#include "host/linux/linux_waiter.h"
#include "host/linux/process/linux_process_launcher.h"
#include "host/linux/process/signal_events.h"
#include "host/linux/terminal/ncurses_terminal.h"
#include "host/sim/simulated_host.h"
#include "support/console_test_viewer.h"
#include "support/descriptor_line.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

namespace protocol = console_protocol;
using testing::ConsoleTestViewer;
using testing::DescriptorLine;
using testing::TempDir;

constexpr int kPatienceMillis = 20'000;

class ViewerShellTest : public ::testing::Test {
 protected:
  ViewerShellTest() {
    if (pipe(line_) != 0) line_[0] = line_[1] = -1;  // inheritable, as a careless line might be
    environment_.SetEnv("QUORVANE_CONSOLE_DIR", dir_ / "console");
    waiter_.SetConsole(&endpoint_);
    launcher_.SetConsole(&endpoint_);
  }
  ~ViewerShellTest() override {
    endpoint_.Stop();
    for (const int fd : line_) close(fd);
  }

  // One look at the console's descriptors, as the door's idle wait takes.
  void Service() { waiter_.WaitForLinesOrSignal(clock_.MonotonicMicros(), false); }

  // A viewer attached that has pressed Alt+D, the key the door has taken.
  std::unique_ptr<ConsoleTestViewer> ViewerPressingAltD() {
    auto viewer = std::make_unique<ConsoleTestViewer>(endpoint_.socketPath());
    Service();
    viewer->Hello(protocol::kModeAttach);
    viewer->Key({0, scan::kAltD});
    Keystroke key;
    int from = -1;
    bool taken = false;
    for (int look = 0; look < 3 && !taken; ++look) {
      Service();
      taken = endpoint_.TakeKey(key, from);
    }
    EXPECT_TRUE(taken);
    EXPECT_EQ(key.scan, scan::kAltD);
    EXPECT_GE(endpoint_.lastKeyViewer(), 0);
    return viewer;
  }

  void WriteScript(const std::string& body) {
    dir_.Write("shell", "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(script().c_str(), 0700), 0);
  }
  std::string script() const { return dir_ / "shell"; }

  // The viewer's part in a child process while the door runs the shell;
  // what it saw comes back through a pipe when it exits.
  template <typename Play>
  pid_t PlayViewer(ConsoleTestViewer& viewer, Play play) {
    if (pipe(report_) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      close(report_[0]);
      alarm(kPatienceMillis / 1000 * 2);  // a viewer that cannot finish never hangs the tests
      const std::string seen = play(viewer);
      [[maybe_unused]] const ssize_t put = write(report_[1], seen.data(), seen.size());
      _exit(0);
    }
    close(report_[1]);
    return child;
  }
  std::string ViewerReport(pid_t child) {
    std::string seen;
    char bytes[4096];
    ssize_t got;
    while ((got = read(report_[0], bytes, sizeof(bytes))) > 0) seen.append(bytes, got);
    close(report_[0]);
    waitpid(child, nullptr, 0);
    return seen;
  }

  TempDir dir_;
  SimulatedHost environment_;
  LinuxClock clock_;
  SignalEvents signals_;
  NcursesTerminal headless_;
  ConsoleEndpoint endpoint_{clock_, environment_, headless_, environment_.host().lines};
  LinuxWaiter waiter_{clock_, signals_};
  LinuxProcessLauncher launcher_{headless_, waiter_, signals_, clock_};
  int line_[2];
  int report_[2] = {-1, -1};
};

TEST_F(ViewerShellTest, RunsOnAPseudoTerminalOfItsOwnRelayedToTheViewer) {
  ASSERT_TRUE(endpoint_.Start());
  // The viewer sends its size before what it types, so the shell reads its line at that size.
  WriteScript(
      "read typed\n"
      "echo \"typed $typed\"\n"
      "stty size\n"
      "for fd in " +
      std::to_string(line_[0]) + " " + std::to_string(line_[1]) +
      "; do [ -e /proc/$$/fd/$fd ] && echo \"inherited $fd\"; done\n"
      "grep SigIgn /proc/$$/status\n"
      "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo on-a-terminal\n"
      "echo \"session $(cut -d' ' -f6 /proc/$$/stat)\"\n"
      "trap 'echo interrupted' INT\n"
      "sh -c 'echo SLEEP''ING; exec sleep 30'\n"
      "echo \"ended $?\"\n");
  DescriptorLine line(line_[0]);
  waiter_.AddLine(&line);
  auto viewer = ViewerPressingAltD();
  const pid_t child = PlayViewer(*viewer, [](ConsoleTestViewer& v) {
    if (!v.ReceiveUntil(protocol::frame::kShellBegin, kPatienceMillis))
      return std::string("no begin");
    uint8_t size[4] = {100, 0, 30, 0};
    v.Frame(protocol::frame::kSize, size);
    const char typed[] = "hello\r";
    v.Frame(protocol::frame::kShellIn,
            std::span(reinterpret_cast<const uint8_t*>(typed), std::strlen(typed)));
    if (!v.ReceiveShellOutput("SLEEPING", kPatienceMillis)) return "no sleep: " + v.shellOutput;
    const uint8_t interrupt[] = {0x03};
    v.Frame(protocol::frame::kShellIn, interrupt);
    if (!v.ReceiveUntil(protocol::frame::kShellEnd, kPatienceMillis))
      return "no end: " + v.shellOutput;
    if (!v.ReceiveUntil(protocol::frame::kScreen, kPatienceMillis)) return std::string("no screen");
    return v.shellOutput;
  });
  ASSERT_GT(child, 0);
  EXPECT_TRUE(launcher_.Run(script().c_str(), nullptr, nullptr));
  const std::string seen = ViewerReport(child);
  EXPECT_NE(seen.find("30 100\r\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("inherited"), std::string::npos) << seen;
  const std::size_t ignored = seen.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos) << seen;
  EXPECT_EQ(std::stoull(seen.substr(ignored + 8, 16), nullptr, 16) & ~0x180000000ULL, 0u) << seen;
  EXPECT_NE(seen.find("on-a-terminal"), std::string::npos) << seen;
  const std::size_t session = seen.find("session ");
  ASSERT_NE(session, std::string::npos) << seen;
  EXPECT_NE(std::stol(seen.substr(session + 8)), static_cast<long>(getsid(0))) << seen;
  EXPECT_NE(seen.find("typed hello"), std::string::npos) << seen;
  // Ctrl-C ended the shell's sleep, and only that: the door is here to see it.
  EXPECT_NE(seen.find("interrupted"), std::string::npos) << seen;
  EXPECT_NE(seen.find("ended 130"), std::string::npos) << seen;
  EXPECT_EQ(endpoint_.viewerCount(), 1);
}

TEST_F(ViewerShellTest, AViewerThatLeavesHangsTheShellUp) {
  ASSERT_TRUE(endpoint_.Start());
  WriteScript("echo READY\nsleep 30\necho after > " + dir_ / "after" + "\n");
  auto viewer = ViewerPressingAltD();
  const pid_t child = PlayViewer(*viewer, [](ConsoleTestViewer& v) {
    if (!v.ReceiveShellOutput("READY", kPatienceMillis)) return "no ready: " + v.shellOutput;
    v.Frame(protocol::frame::kDetach);
    return std::string("detached");
  });
  ASSERT_GT(child, 0);
  viewer->Close();  // only the child holds the connection now
  EXPECT_TRUE(launcher_.Run(script().c_str(), nullptr, nullptr));
  EXPECT_EQ(ViewerReport(child), "detached");
  EXPECT_FALSE(dir_.Exists("after"));
  EXPECT_EQ(endpoint_.viewerCount(), 0);
}

TEST_F(ViewerShellTest, AProgramThatCannotStartGivesTheViewerItsScreenBack) {
  ASSERT_TRUE(endpoint_.Start());
  auto viewer = ViewerPressingAltD();
  viewer->Receive();
  viewer->types.clear();
  EXPECT_FALSE(launcher_.Run((dir_ / "no-such-program").c_str(), nullptr, nullptr));
  ASSERT_TRUE(viewer->ReceiveUntil(protocol::frame::kScreen, kPatienceMillis));
  EXPECT_EQ(viewer->types,
            (std::vector<uint8_t>{protocol::frame::kShellBegin, protocol::frame::kShellEnd,
                                  protocol::frame::kScreen}));
}

}  // namespace
}  // namespace quorvane::host
