#pragma once
// The sysop's program (the DOS shell's command processor) on the sysop's
// terminal: the terminal is handed back in its normal mode, the program gets
// the terminal as its standard input, output and error, the default signal
// dispositions and not one other descriptor of the door (none of a caller's
// line above all). Meanwhile the door ignores Ctrl-C, Ctrl-\ and Ctrl-Z, which
// are the program's, and keeps taking the caller's bytes through the hook.
// Without a terminal, and with no viewer asking for it, there is nowhere to
// run it: Run() then returns false.

#include "host/process_launcher.h"

namespace quorvane::host {

class ChildGuard;
class Clock;
class ConsoleEndpoint;
class LinuxWaiter;
class NcursesTerminal;
class SignalEvents;
class ViewerShell;

class LinuxProcessLauncher : public ProcessLauncher {
 public:
  // The hook is called at most this often while a line keeps reporting input.
  static constexpr int64_t kHookIntervalMicros = 55'000;

  LinuxProcessLauncher(NcursesTerminal& terminal, LinuxWaiter& waiter, SignalEvents& signals,
                       Clock& clock)
      : terminal_(terminal), waiter_(waiter), signals_(signals), clock_(clock) {}

  // Alt+D from an attached viewer runs the program for that viewer instead,
  // on a pseudo-terminal of its own (ViewerShell), whether or not the door has a terminal.
  void SetConsole(ConsoleEndpoint* console) { console_ = console; }

  bool Run(const char* program, WaitHook whileWaiting, void* context) override;

 private:
  bool RunForViewer(const char* program, WaitHook whileWaiting, void* context);
  // Until the program ends, serving the lines (and the viewer's shell) meanwhile.
  void WaitForChild(ChildGuard& child, ViewerShell* shell, WaitHook whileWaiting, void* context);

  NcursesTerminal& terminal_;
  LinuxWaiter& waiter_;
  SignalEvents& signals_;
  Clock& clock_;
  ConsoleEndpoint* console_ = nullptr;
};

}  // namespace quorvane::host
