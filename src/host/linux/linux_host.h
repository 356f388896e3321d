#pragma once
// The Linux host, assembled: clock, environment, signals, the sysop's terminal,
// the waiter and the process launcher, bundled as the Host the emulated PC is
// wired to. The lines named by QUORVANE_COM<n> are made by the line factory
// and attached here; a descriptor the BBS hands down at run time (DOOR32.SYS)
// becomes a line through the inherited-line factory, and the waiter is told.
//
// The sysop's terminal is the door's standard input and output when both are
// terminals. When a caller's line is the door's standard input and output
// (QUORVANE_COM<n>=stdio), the sysop's terminal can only be the controlling
// terminal /dev/tty, and only when that is another terminal than the line;
// otherwise, and whenever there is no terminal, the door runs headless.

#include "host/host.h"
#include "host/linux/endpoint/console_endpoint.h"
#include "host/linux/endpoint/console_terminal.h"
#include "host/linux/lines/line_factory.h"
#include "host/linux/linux_clock.h"
#include "host/linux/linux_environment.h"
#include "host/linux/linux_waiter.h"
#include "host/linux/process/linux_process_launcher.h"
#include "host/linux/process/signal_events.h"
#include "host/linux/recording/session_recorder.h"
#include "host/linux/terminal/ncurses_terminal.h"

namespace quorvane::host {

// Whether QUORVANE_COM1..4 names standard input and output as a caller's line.
bool CallerLineOnStdio(const Environment& environment);

// Whether `fd` is this process's controlling terminal (what /dev/tty opens).
bool IsControllingTerminal(int fd);

// The sysop's console, served while a line waits for its caller at start-up:
// a viewer can list and attach to a door that waits.
class ConsoleWhileWaiting : public WaitCompanion {
 public:
  explicit ConsoleWhileWaiting(ConsoleEndpoint& console) : console_(console) {}
  int PollDescriptors(pollfd* fds, int room) override {
    return console_.PollDescriptors(fds, room);
  }
  void HandleEvents(const pollfd* fds, int count) override { console_.HandleEvents(fds, count); }

 private:
  ConsoleEndpoint& console_;
};

class LinuxHost : public LineFactory {
 public:
  LinuxHost();
  ~LinuxHost() override;
  LinuxHost(const LinuxHost&) = delete;
  LinuxHost& operator=(const LinuxHost&) = delete;

  const Host& host() const { return host_; }
  // What every caller's line is made with: the stop flag, QUORVANE_CHARSET,
  // where a line's notes go, what it serves while it waits (the sysop's
  // console) and the session recording's ears.
  LineOptions lineOptions();
  // Wires `line` to COM`com` (1..4) for the PC and for the waiter; nullptr
  // takes it away again. The line must outlive its attachment.
  void AttachLine(int com, SerialLine* line);
  // The terminal back to the sysop, the door's last screen on it. Idempotent.
  void Close();

  // --- LineFactory ---
  const char* InheritedDescriptorFault(int descriptor, bool telnet) override {
    return inherited_.InheritedDescriptorFault(descriptor, telnet);
  }
  SerialLine* OpenInheritedDescriptor(int com, int descriptor, bool telnet) override;

 private:
  void OpenTerminal();

  Host host_;  // first: the console endpoint describes its lines
  LinuxClock clock_;
  LinuxEnvironment environment_;
  SignalEvents signals_;
  NcursesTerminal terminal_;
  ConsoleEndpoint console_{clock_, environment_, terminal_, host_.lines};
  ConsoleTerminal consoleTerminal_{terminal_, console_};
  ConsoleWhileWaiting consoleWhileWaiting_{console_};
  LinuxWaiter waiter_{clock_, signals_};
  LinuxProcessLauncher launcher_{terminal_, waiter_, signals_, clock_};
  // Before the lines it hears, so it outlives them: their last bytes are recorded.
  SessionRecorder recorder_{environment_, clock_, console_, &terminal_};
  InheritedLineFactory inherited_{clock_};
  int controllingTerminal_ = -1;
};

}  // namespace quorvane::host
