#pragma once
// The signals the door acts on. SIGTERM, SIGHUP and SIGINT ask the door to end:
// they set the flag that the emulated PC checks at every access point, so the
// door ends through its exit handler with code 0. SIGWINCH (the terminal was
// resized) and SIGCHLD (the sysop's program ended) are noted for the terminal
// and the launcher. Every one of them also writes a byte into a pipe, so a
// poll() waiting on WakeDescriptor() returns at once. SIGPIPE is ignored: a
// caller who went away shows as a failed write, not as the door's death.

#include <csignal>

namespace quorvane::host {

class SignalEvents {
 public:
  // Installs the handlers (one instance at a time, before ncurses starts, so
  // that ncurses keeps its hands off these signals).
  SignalEvents();
  // The previous dispositions come back, but for the stop signals: those stay
  // caught until the process ends.
  ~SignalEvents();
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;

  // For the program's first instruction on: a stop before the instance
  // exists sets the flag all the same, and the instance keeps it.
  static void CatchStopsFromTheStart();

  const volatile std::sig_atomic_t* stopFlag() const;
  bool stopRequested() const { return *stopFlag() != 0; }
  int WakeDescriptor() const;

  struct Arrived {
    bool resize = false;
    bool child = false;
  };
  // Empties the pipe and takes the notes of what arrived since the last call.
  Arrived Take();
};

// While the sysop's program runs on the terminal, Ctrl-C, Ctrl-\ and Ctrl-Z
// are that program's business: the door ignores them meanwhile.
class InteractiveSignalsIgnored {
 public:
  InteractiveSignalsIgnored();
  ~InteractiveSignalsIgnored();
  InteractiveSignalsIgnored(const InteractiveSignalsIgnored&) = delete;
  InteractiveSignalsIgnored& operator=(const InteractiveSignalsIgnored&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTSTP};
  struct sigaction saved_[3];
};

}  // namespace quorvane::host
