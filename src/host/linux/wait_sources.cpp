/*
 * Each source writes its descriptors into the caller's poll() array in PollDescriptors, and
 * HandleEvents later reads the results from that same array, returning true when there is news for
 * the waiter. The terminal and the line remember in slot members where each entry went, -1 for
 * absent, so each HandleEvents belongs to the latest PollDescriptors. Their hang-up flags outlive
 * a round and are cleared when another descriptor number appears.
 */
#include "host/linux/wait_sources.h"

#include "host/linux/endpoint/console_endpoint.h"
#include "host/linux/terminal/ncurses_terminal.h"

namespace quorvane::host {

int TerminalWaitSource::PollDescriptors(pollfd* fds, int room, const WaitScope& scope) {
  int count = 0;
  inputSlot_ = roomSlot_ = -1;
  if (scope.terminalInput && count < room) {
    const int fd = terminal_.WaitDescriptor();
    if (fd != fd_) {
      fd_ = fd;
      hungUp_ = false;
    }
    if (fd >= 0 && !hungUp_) {
      inputSlot_ = count;
      fds[count++] = {fd, POLLIN, 0};
    }
  }
  const int roomFd = terminal_.RoomDescriptor();
  // One descriptor may serve both directions; it then shares a single entry, and both slot members
  // name it.
  if (roomFd >= 0 && inputSlot_ >= 0 && fds[inputSlot_].fd == roomFd) {
    roomSlot_ = inputSlot_;
    fds[roomSlot_].events |= POLLOUT;
  } else if (roomFd >= 0 && count < room) {
    roomSlot_ = count;
    fds[count++] = {roomFd, POLLOUT, 0};
  }
  return count;
}

bool TerminalWaitSource::HandleEvents(pollfd* fds, int /*count*/) {
  if (roomSlot_ >= 0 && (fds[roomSlot_].revents & (POLLOUT | POLLERR | POLLHUP))) {
    terminal_.HandleRoom();
    // Room to draw is not input. In a shared entry a lone POLLOUT becomes 0 here, so the test
    // below sees no input.
    fds[roomSlot_].revents &= static_cast<short>(~POLLOUT);
  }
  if (inputSlot_ < 0) return false;
  if (!fds[inputSlot_].revents) {
    terminal_.NoteNoInputWaiting();
    return false;
  }
  if (HungUp(fds[inputSlot_].revents)) hungUp_ = true;
  return true;
}

// The reset also clears the hang-up flags, so a new line that reuses a descriptor number is polled
// again.
void LineWaitSource::Watch(SerialLine* line) {
  *this = {};
  line_ = line;
}

int LineWaitSource::PollDescriptors(pollfd* fds, int room, const WaitScope& scope) {
  int count = 0;
  inputSlot_ = outputSlot_ = -1;
  if (!scope.lines || !line_) return 0;
  const int fd = line_->WaitDescriptor();
  if (fd != fd_) {
    fd_ = fd;
    hungUp_ = false;
  }
  // With nothing pending this is -1, which leaves outputFd_ and its hang-up flag as they were for
  // the next output.
  const int outputFd = line_->OutputPending() ? line_->OutputDescriptor() : -1;
  if (outputFd >= 0 && outputFd != outputFd_) {
    outputFd_ = outputFd;
    outputHungUp_ = false;
  }
  if (fd >= 0 && !hungUp_ && count < room) {
    inputSlot_ = count;
    fds[count++] = {fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  }
  if (outputFd < 0) return count;
  // A shared descriptor adds POLLOUT to the input entry; once hung up it has no entry, and none is
  // added for output.
  if (outputFd == fd) {
    if (inputSlot_ >= 0) fds[inputSlot_].events |= POLLOUT;
  } else if (!outputHungUp_ && count < room) {
    outputSlot_ = count;
    fds[count++] = {outputFd, POLLOUT, 0};
  }
  return count;
}

bool LineWaitSource::HandleEvents(pollfd* fds, int /*count*/) {
  bool news = false;
  if (inputSlot_ >= 0 && fds[inputSlot_].revents) {
    news = true;
    if (HungUp(fds[inputSlot_].revents)) hungUp_ = true;
  }
  if (outputSlot_ >= 0 && fds[outputSlot_].revents) {
    news = true;
    if (HungUp(fds[outputSlot_].revents)) outputHungUp_ = true;
  }
  return news;
}

int64_t LineWaitSource::WakeMicros(const WaitScope& scope) const {
  return scope.lines && line_ ? line_->WakeMicros() : INT64_MAX;
}

int ConsoleWaitSource::PollDescriptors(pollfd* fds, int room, const WaitScope& /*scope*/) {
  return console_.PollDescriptors(fds, room);
}

bool ConsoleWaitSource::HandleEvents(pollfd* fds, int count) {
  bool news = false;
  for (int slot = 0; slot < count; ++slot) {
    if (fds[slot].revents) news = true;
  }
  console_.HandleEvents(fds, count);
  return news;
}

int64_t ConsoleWaitSource::WakeMicros(const WaitScope& /*scope*/) const {
  return console_.WakeMicros();
}

int ProgramWaitSource::PollDescriptors(pollfd* fds, int room, const WaitScope& /*scope*/) {
  if (fd_ < 0 || room < 1) return 0;
  fds[0] = {fd_, POLLIN, 0};
  return 1;
}

bool ProgramWaitSource::HandleEvents(pollfd* fds, int /*count*/) {
  return fds[0].revents != 0;
}

}  // namespace quorvane::host
