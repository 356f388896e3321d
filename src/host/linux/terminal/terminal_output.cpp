/*
 * Holds drawn output in a pipe and passes it on to the terminal at the terminal's own pace. Relay
 * alternates between Refill, which takes up to 16 KiB from the pipe into bytes_, and writes of the
 * part between start_ and end_ that has not gone out yet. waiting_ carries the result to the other
 * methods: it ends a Drain and decides whether RoomDescriptor offers a descriptor.
 */
#include "host/linux/terminal/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/linux/terminal/terminal_claim.h"

namespace quorvane::host {
namespace {

int64_t NowMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

}  // namespace

TerminalOutput::~TerminalOutput() {
  Close();
}

bool TerminalOutput::Open(int terminalFd) {
  Close();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Room for the largest burst, twice over where the system allows it.
  if (fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(4 * kLargestBurst)) < 0)
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(2 * kLargestBurst));
  // The size requests may fail, so the capacity the pipe really has is what counts. Only the read
  // end becomes non-blocking: an empty pipe must end Relay, not hold it.
  if (fcntl(fds[1], F_GETPIPE_SZ) < static_cast<int>(kLargestBurst) ||
      fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  pipeRead_ = fds[0];
  pipeWrite_ = fds[1];
  terminalFd_ = terminalFd;
  waiting_ = broken_ = false;
  start_ = end_ = 0;
  return true;
}

void TerminalOutput::Close() {
  if (pipeRead_ >= 0) close(pipeRead_);
  if (pipeWrite_ >= 0) close(pipeWrite_);
  pipeRead_ = pipeWrite_ = terminalFd_ = -1;
  waiting_ = false;
  start_ = end_ = 0;
}

void TerminalOutput::Write(const char* bytes, std::size_t length) {
  while (length > 0 && pipeWrite_ >= 0) {
    const ssize_t n = write(pipeWrite_, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  waiting_ = true;
}

// Overwrites bytes_, so it may run only once start_ has caught up with end_. False covers an empty
// pipe as well as a read error.
bool TerminalOutput::Refill() {
  start_ = end_ = 0;
  for (;;) {
    const ssize_t n = read(pipeRead_, bytes_, sizeof(bytes_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

void TerminalOutput::Relay() {
  if (pipeRead_ < 0) return;
  // From the background the terminal is not ours to write to.
  if (!broken_ && !terminal_claim::InForeground(terminalFd_)) {
    waiting_ = true;
    return;
  }
  for (;;) {
    if (start_ == end_ && !Refill()) {
      waiting_ = false;
      return;
    }
    if (broken_) {
      start_ = end_;  // a terminal that is gone takes everything
      continue;
    }
    const ssize_t n = write(terminalFd_, bytes_ + start_, end_ - start_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // Going round again instead of returning empties the pipe, so later writes into it still
      // find room.
      broken_ = true;
      continue;
    }
    if (n <= 0) {
      waiting_ = true;
      return;
    }
    // A short write keeps the rest: if 5000 of 16384 bytes are taken, the next round offers 11384
    // from offset 5000.
    start_ += static_cast<std::size_t>(n);
  }
}

int TerminalOutput::RoomDescriptor() const {
  return waiting_ && terminal_claim::InForeground(terminalFd_) ? terminalFd_ : -1;
}

void TerminalOutput::Drain(int millis) {
  const int64_t deadline = NowMillis() + millis;
  Relay();
  while (waiting_ && terminal_claim::InForeground(terminalFd_)) {
    // Worked out afresh each round, so interrupted polls cannot stretch the limit. With millis 0
    // only the first Relay runs.
    const int64_t left = deadline - NowMillis();
    if (left <= 0) return;
    pollfd room{terminalFd_, POLLOUT, 0};
    if (poll(&room, 1, static_cast<int>(left)) < 0 && errno != EINTR) return;
    Relay();
  }
}

}  // namespace quorvane::host
