#pragma once
// The door's standard input and output as the caller's line, for a BBS that
// pipes the caller to its doors. A terminal there (often a pseudo-terminal in
// cooked mode) is switched to raw mode for the session and put back at the
// end, and on every other way out. The line works on close-on-exec copies of
// the two descriptors.

#include <string>

#include "host/linux/lines/stream_line.h"

namespace quorvane::host {

class StdioLine : public StreamLine {
 public:
  StdioLine(Clock& clock, std::string name, bool telnet, int input = 0, int output = 1)
      : StreamLine(clock, std::move(name), telnet), inputFd_(input), outputFd_(output) {}

 protected:
  bool OpenDescriptors(std::string& error) override;

 private:
  int inputFd_;
  int outputFd_;
};

}  // namespace quorvane::host
