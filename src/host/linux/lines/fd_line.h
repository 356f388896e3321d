#pragma once
// An inherited descriptor as the caller's line (fd:N): a socket a BBS hands
// its door, or any other open descriptor read and written both ways. It is
// made close-on-exec, so no program the door starts holds the caller's
// connection; a terminal is switched to raw mode and put back at the end.

#include <string>

#include "host/linux/lines/stream_line.h"

namespace quorvane::host {

class FdLine : public StreamLine {
 public:
  FdLine(Clock& clock, std::string name, bool telnet, int fd)
      : StreamLine(clock, std::move(name), telnet), fd_(fd) {}

 protected:
  bool OpenDescriptors(std::string& error) override;

 private:
  int fd_;
};

}  // namespace quorvane::host
