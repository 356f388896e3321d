/*
 * Polls the line's descriptor and the companion's together in turns of at most 250 ms, looking at
 * the stop flag before each turn.
 */
#include "host/linux/lines/stoppable_wait.h"

#include <cerrno>

namespace quorvane::host {
namespace {

constexpr int kStopCheckMillis = 250;
constexpr int kCompanionRoom = 16;

}  // namespace

SocketWait WaitForSocket(int fd, short events, const volatile std::sig_atomic_t* stop,
                         WaitCompanion* companion) {
  for (;;) {
    if (stop && *stop) return SocketWait::kStopped;
    pollfd waiting[1 + kCompanionRoom];
    waiting[0] = {fd, events, 0};
    const int others = companion ? companion->PollDescriptors(waiting + 1, kCompanionRoom) : 0;
    const int ready = poll(waiting, static_cast<nfds_t>(1 + others), kStopCheckMillis);
    if (ready < 0 && errno != EINTR) return SocketWait::kFailed;
    if (ready <= 0) continue;
    if (others > 0) companion->HandleEvents(waiting + 1, others);
    // Errors and hang-ups that poll reports unasked count as ready too, so the caller must still
    // find out how the descriptor fares.
    if (waiting[0].revents) return SocketWait::kReady;
  }
}

}  // namespace quorvane::host
