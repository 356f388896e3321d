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
};

}  // namespace quorvane::pc
