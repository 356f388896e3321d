#pragma once
// Waiting on a socket at start-up (a caller to connect, a BBS to answer) while
// the BBS may ask the door to end: the wait gives up on a stop request.

#include <csignal>

namespace quorvane::host {

enum class SocketWait { kReady, kStopped, kFailed };

// Waits until `fd` shows one of `events` (poll(2) bits). A stop signal cuts
// poll() short (it is never restarted), and a short time-out covers one that
// came just before it; `stop` may be nullptr. kFailed leaves errno set.
SocketWait WaitForSocket(int fd, short events, const volatile std::sig_atomic_t* stop);

}  // namespace quorvane::host
