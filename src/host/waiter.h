#pragma once
// Where the door blocks while it has nothing to do: until a key or a caller
// byte may be waiting, or until the deadline (the next timer tick).

#include <cstdint>

namespace quorvane::host {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Blocks until an event may have arrived or the monotonic clock reaches
  // `deadlineMicros`. May return early; the caller looks again.
  virtual void WaitUntil(int64_t deadlineMicros) = 0;
  // Told before each wait: whether the PC's keyboard buffer is full, so keys
  // the host already holds cannot be taken and are no reason to wake.
  virtual void NoteKeyboardFull(bool /*full*/) {}
};

}  // namespace quorvane::host
