#pragma once
// A caller's line that is only a descriptor to wait on, for tests of the
// Linux waiter and launcher.

#include "host/serial_line.h"

namespace quorvane::testing {

class DescriptorLine : public host::SerialLine {
 public:
  explicit DescriptorLine(int fd) : fd_(fd) {}
  std::size_t Receive(uint8_t*, std::size_t) override { return 0; }
  bool Send(uint8_t) override { return true; }
  void Flush() override {}
  host::ModemStatus Status() override { return {}; }
  void SetModemControl(bool, bool) override {}
  void SetLineSettings(const host::LineSettings&) override {}
  int WaitDescriptor() const override { return fd_; }
  bool OutputPending() const override { return outputPending; }
  bool outputPending = false;

 private:
  int fd_;
};

}  // namespace quorvane::testing
