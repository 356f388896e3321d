#pragma once
// The sysop's terminal, a caller line, the console endpoint and a program's
// output, each as a WaitSource. A descriptor that has hung up is left out
// from then on, since poll() would report it at once every time; the PC still
// pulls that line at every tick, so nothing it had left is lost.

#include "host/linux/wait_source.h"
#include "host/serial_line.h"

namespace quorvane::host {

class ConsoleEndpoint;
class NcursesTerminal;

// Its input, and room for a frame it has not taken yet (drawn as soon as
// there is room, in every wait).
class TerminalWaitSource : public WaitSource {
 public:
  static constexpr int kMaxDescriptors = 2;
  explicit TerminalWaitSource(NcursesTerminal& terminal) : terminal_(terminal) {}
  int PollDescriptors(pollfd* fds, int room, const WaitScope& scope) override;
  bool HandleEvents(pollfd* fds, int count) override;

 private:
  NcursesTerminal& terminal_;
  int fd_ = -1;  // the input descriptor last seen, and whether it hung up
  bool hungUp_ = false;
  int inputSlot_ = -1;
  int roomSlot_ = -1;
};

// A caller line's input, and room to send while it has output pending; its
// own wake time. Empty until it watches a line.
class LineWaitSource : public WaitSource {
 public:
  static constexpr int kMaxDescriptors = 2;
  void Watch(SerialLine* line);
  SerialLine* line() const { return line_; }
  int PollDescriptors(pollfd* fds, int room, const WaitScope& scope) override;
  bool HandleEvents(pollfd* fds, int count) override;
  int64_t WakeMicros(const WaitScope& scope) const override;

 private:
  SerialLine* line_ = nullptr;
  int fd_ = -1;
  bool hungUp_ = false;
  int outputFd_ = -1;
  bool outputHungUp_ = false;
  int inputSlot_ = -1;
  int outputSlot_ = -1;
};

// The console's socket and its viewers, in every wait.
class ConsoleWaitSource : public WaitSource {
 public:
  explicit ConsoleWaitSource(ConsoleEndpoint& console) : console_(console) {}
  int PollDescriptors(pollfd* fds, int room, const WaitScope& scope) override;
  bool HandleEvents(pollfd* fds, int count) override;
  int64_t WakeMicros(const WaitScope& scope) const override;

 private:
  ConsoleEndpoint& console_;
};

// The output of a program the launcher runs: readable or hung up.
class ProgramWaitSource : public WaitSource {
 public:
  explicit ProgramWaitSource(int fd) : fd_(fd) {}
  int PollDescriptors(pollfd* fds, int room, const WaitScope& scope) override;
  bool HandleEvents(pollfd* fds, int count) override;

 private:
  int fd_;
};

}  // namespace quorvane::host
