#pragma once
// A TCP connection the door makes (tcp:HOST:PORT), for a BBS that listens on
// loopback for its doors.

#include <string>

#include "host/linux/lines/stream_line.h"
#include "host/linux/lines/tcp_address.h"

namespace quorvane::host {

class TcpLine : public StreamLine {
 public:
  TcpLine(std::string name, bool telnet, TcpAddress address)
      : StreamLine(std::move(name), telnet), address_(std::move(address)) {}

 protected:
  bool OpenDescriptors(std::string& error) override;

 private:
  TcpAddress address_;
};

}  // namespace quorvane::host
