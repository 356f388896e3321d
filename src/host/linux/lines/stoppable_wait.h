#pragma once
// Waiting on a socket at start-up (a caller to connect, a BBS to answer) while
// the BBS may ask the door to end: the wait gives up on a stop request. What
// else must go on meanwhile (the sysop's console) is served by the same wait.

#include <poll.h>

#include <csignal>

namespace quorvane::host {

enum class SocketWait { kReady, kStopped, kFailed };

// Descriptors served while a line waits: asked what to watch before each
// wait and handed what the wait found on them.
class WaitCompanion {
 public:
  virtual ~WaitCompanion() = default;
  // Fills `fds` (at most `room`); returns how many.
  virtual int PollDescriptors(pollfd* fds, int room) = 0;
  virtual void HandleEvents(const pollfd* fds, int count) = 0;
};

// Waits until `fd` shows one of `events` (poll(2) bits). A stop signal cuts
// poll() short (it is never restarted), and a short time-out covers one that
// came just before it; `stop` may be nullptr. kFailed leaves errno set.
// `companion` (nullptr for none) is served until then.
SocketWait WaitForSocket(int fd, short events, const volatile std::sig_atomic_t* stop,
                         WaitCompanion* companion = nullptr);

}  // namespace quorvane::host
