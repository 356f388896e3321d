#pragma once
// A device whose host side needs servicing at machine access points.

namespace quorvane::pc {

class HostBridge {
 public:
  virtual ~HostBridge() = default;
  // Moves input from the host into the device, as far as the device has room.
  virtual void Pull() = 0;
  // Hands pending output to the host.
  virtual void Flush() = 0;
  // The program ends on a stop request: the device no longer waits on the
  // host (a line takes or drops every byte at once, CTS on, carrier off).
  virtual void LetGo() {}
  // A line to a caller is up and shows carrier.
  virtual bool CarrierUp() const { return false; }
};

}  // namespace quorvane::pc
