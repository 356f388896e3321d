#pragma once
// Where the door sleeps on Linux: one ppoll() on the signal pipe and on what
// every source wants watched (the sysop's terminal, the console endpoint,
// every attached caller line), until the deadline (the next timer tick) or
// the earliest wake time a source has of its own.

#include <cstdint>
#include <optional>

#include "host/clock.h"
#include "host/linux/wait_sources.h"
#include "host/serial_line.h"
#include "host/waiter.h"

namespace quorvane::host {

class ConsoleEndpoint;
class NcursesTerminal;
class SessionRecorder;
class SignalEvents;

class LinuxWaiter : public Waiter {
 public:
  // COM1..COM4 from the environment, and lines handed down at run time.
  static constexpr int kMaxLines = 8;

  LinuxWaiter(Clock& clock, SignalEvents& signals) : clock_(clock), signals_(signals) {}

  void SetTerminal(NcursesTerminal* terminal);
  // The sysop's console socket and its viewers, waited on as well.
  void SetConsole(ConsoleEndpoint* console);
  // The session recording, written out before every wait.
  void SetRecorder(SessionRecorder* recorder) { recorder_ = recorder; }
  // Lines can come and go at any time; false when all places are taken.
  bool AddLine(SerialLine* line);
  void RemoveLine(SerialLine* line);

  void WaitUntil(int64_t deadlineMicros) override;
  // While the PC's keyboard is full, keys held by the terminal or the console
  // wake nothing and the terminal is not watched: a door that does not read
  // keys (an XOFF hold, a line that takes nothing) sleeps instead of spinning.
  void NoteKeyboardFull(bool full) override { keyboardFull_ = full; }

  enum Wake : unsigned {
    kTimedOut = 0,
    kTerminalInput = 1,
    kLineEvent = 2,      // input, room to send, or a hang-up
    kSignal = 4,         // any caught signal (stop, resize, child)
    kProgramOutput = 8,  // `programFd` is readable or hung up
  };
  // Waits on the lines (when `withLines`), the console's viewers, the signals
  // and `programFd` (-1 for none) only: for the launcher, while another
  // program has the terminal. Returns Wake bits.
  unsigned WaitForLinesOrSignal(int64_t deadlineMicros, bool withLines, int programFd = -1);

  // How many times a wait ended, for the idle benchmark.
  uint64_t wakeups() const { return wakeups_; }

 private:
  unsigned Wait(int64_t deadlineMicros, const WaitScope& scope, int programFd);

  Clock& clock_;
  SignalEvents& signals_;
  NcursesTerminal* terminal_ = nullptr;
  ConsoleEndpoint* console_ = nullptr;
  std::optional<TerminalWaitSource> terminalSource_;
  std::optional<ConsoleWaitSource> consoleSource_;
  SessionRecorder* recorder_ = nullptr;
  bool keyboardFull_ = false;
  LineWaitSource lines_[kMaxLines];
  uint64_t wakeups_ = 0;
};

}  // namespace quorvane::host
