/*
 * Polls one descriptor in slices of at most 250 ms and looks at the stop flag before each slice.
 */
#include "host/linux/lines/stoppable_wait.h"

#include <poll.h>

#include <cerrno>

namespace quorvane::host {
namespace {

constexpr int kStopCheckMillis = 250;

}  // namespace

SocketWait WaitForSocket(int fd, short events, const volatile std::sig_atomic_t* stop) {
  for (;;) {
    if (stop && *stop) return SocketWait::kStopped;
    pollfd waiting{fd, events, 0};
    const int ready = poll(&waiting, 1, kStopCheckMillis);
    if (ready < 0 && errno != EINTR) return SocketWait::kFailed;
    // POLLERR and POLLHUP count too, so kReady can also mean a failed socket.
    if (ready > 0) return SocketWait::kReady;
  }
}

}  // namespace quorvane::host
