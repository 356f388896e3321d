#pragma once
// The one shape of everything the Linux wait watches: the descriptors it
// wants polled, what poll() found on them, and a wake time of its own.

#include <poll.h>

#include <cstdint>

namespace quorvane::host {

// What one wait is for: the launcher's waits, while another program has the
// terminal, leave out the terminal's input and maybe the lines.
struct WaitScope {
  bool terminalInput = true;
  bool lines = true;
};

class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // Puts at most `room` descriptors into `fds`; how many it put.
  virtual int PollDescriptors(pollfd* fds, int room, const WaitScope& scope) = 0;
  // What poll() found on the descriptors the last PollDescriptors gave, in
  // their order (only asked when it gave any). True when it is news for the
  // program the wait is for; a source may clear bits it has dealt with.
  virtual bool HandleEvents(pollfd* fds, int count) = 0;
  // When it must be looked at again even without an event; INT64_MAX: never.
  virtual int64_t WakeMicros(const WaitScope& /*scope*/) const { return INT64_MAX; }

 protected:
  static bool HungUp(short revents) { return revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP); }
};

}  // namespace quorvane::host
