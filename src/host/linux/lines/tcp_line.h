#pragma once
// A TCP connection the door makes (tcp:HOST:PORT), for a BBS that listens on
// loopback for its doors.

#include <csignal>
#include <string>

#include "host/linux/lines/stoppable_wait.h"
#include "host/linux/lines/stream_line.h"
#include "host/linux/lines/tcp_address.h"

namespace quorvane::host {

class TcpLine : public StreamLine {
 public:
  // While connecting, a set `*stopRequested` gives up, and `companion`
  // (nullptr for none) is served.
  TcpLine(Clock& clock, std::string name, bool telnet, TcpAddress address,
          const volatile std::sig_atomic_t* stopRequested = nullptr,
          WaitCompanion* companion = nullptr)
      : StreamLine(clock, std::move(name), telnet),
        address_(std::move(address)),
        stop_(stopRequested),
        companion_(companion) {}

  const char* Awaiting() const override { return awaiting_.empty() ? nullptr : awaiting_.c_str(); }

 protected:
  bool OpenDescriptors(std::string& error) override;

 private:
  int AwaitConnection(int fd) const;

  TcpAddress address_;
  const volatile std::sig_atomic_t* stop_;
  WaitCompanion* companion_;
  std::string awaiting_;
};

}  // namespace quorvane::host
