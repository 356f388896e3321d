#pragma once
// Waits for one TCP connection and makes it the caller's line
// (tcp-listen:HOST:PORT): for testing, or a door served on its own. The
// listening socket is closed once the caller is in.

#include <csignal>
#include <string>

#include "host/linux/lines/stoppable_wait.h"
#include "host/linux/lines/stream_line.h"
#include "host/linux/lines/tcp_address.h"

namespace quorvane::host {

class TcpListenLine : public StreamLine {
 public:
  // While waiting for the caller, a set `*stopRequested` gives up, and
  // `companion` (nullptr for none) is served.
  TcpListenLine(Clock& clock, std::string name, bool telnet, TcpAddress address,
                const volatile std::sig_atomic_t* stopRequested, WaitCompanion* companion = nullptr)
      : StreamLine(clock, std::move(name), telnet),
        address_(std::move(address)),
        stop_(stopRequested),
        companion_(companion) {}
  ~TcpListenLine() override;

  // Binds and listens without waiting (Open() does it when not done yet).
  bool Listen(std::string& error);
  // The port listened on (for a listener on port 0), or 0.
  int ListeningPort() const;
  // The address as written, with the bound port in place of port 0.
  std::string BoundAddressText() const;
  const char* Awaiting() const override { return awaiting_.empty() ? nullptr : awaiting_.c_str(); }

 protected:
  bool OpenDescriptors(std::string& error) override;

 private:
  bool TakeCaller(const std::string& shown, std::string& error);

  TcpAddress address_;
  const volatile std::sig_atomic_t* stop_;
  WaitCompanion* companion_;
  int listener_ = -1;
  std::string awaiting_;
};

}  // namespace quorvane::host
