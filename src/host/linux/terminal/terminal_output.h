#pragma once
// The sysop terminal's output, never blocking the door. ncurses writes with
// plain write() and loops while a terminal refuses bytes, so it gets a pipe
// instead of the terminal; what it wrote is moved on to the terminal as far
// as the terminal takes it now (a descriptor of the door's own, non-blocking).
// Whoever draws asks Waiting() first and draws nothing new while bytes wait:
// a terminal that nobody reads costs skipped frames, never the door's time,
// and the frame drawn once it drains is the latest.

#include <cstddef>

namespace quorvane::host {

class TerminalOutput {
 public:
  // The most one frame and the hand-over texts put into the pipe at a time;
  // the pipe is made larger than that, so writing into it never waits.
  static constexpr std::size_t kLargestBurst = 128 * 1024;

  TerminalOutput() = default;
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // False when no pipe of kLargestBurst bytes can be had.
  bool Open(int terminalFd);
  void Close();

  // Where ncurses writes (a blocking pipe that always has room for a frame).
  int pipeDescriptor() const { return pipeWrite_; }
  // The door's own bytes, after what ncurses wrote.
  void Write(const char* bytes, std::size_t length);
  // Moves on what the terminal takes now.
  void Relay();
  // Bytes wait for the terminal.
  bool Waiting() const { return waiting_; }
  // Relays for at most `millis` while bytes wait (the end, a hand-over).
  void Drain(int millis);
  // The descriptor to poll for room while bytes wait and the terminal is
  // the door's to write to; -1 otherwise.
  int RoomDescriptor() const;

 private:
  bool Refill();

  int terminalFd_ = -1;
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  bool waiting_ = false;
  bool broken_ = false;
  char bytes_[16 * 1024];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace quorvane::host
