#include "host/linux/linux_waiter.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "host/linux/console/console_endpoint.h"
#include "host/linux/process/signal_events.h"
#include "host/linux/recording/session_recorder.h"
#include "host/linux/terminal/ncurses_terminal.h"

namespace quorvane::host {

bool LinuxWaiter::AddLine(SerialLine* line) {
  for (Watched& watched : lines_) {
    if (watched.line == line) return true;
  }
  for (Watched& watched : lines_) {
    if (!watched.line) {
      watched = {line, -1, false, -1, false};
      return true;
    }
  }
  return false;
}

void LinuxWaiter::RemoveLine(SerialLine* line) {
  for (Watched& watched : lines_) {
    if (watched.line == line) watched = {};
  }
}

void LinuxWaiter::WaitUntil(int64_t deadlineMicros) {
  if (signals_.stopRequested()) return;  // the door ends at its next access point
  if (!keyboardFull_) {
    if (terminal_ && terminal_->InputBuffered()) return;
    if (console_ && console_->KeysWaiting()) return;
  }
  Wait(deadlineMicros, !keyboardFull_, true, -1);
}

unsigned LinuxWaiter::WaitForLinesOrSignal(int64_t deadlineMicros, bool withLines, int programFd) {
  return Wait(deadlineMicros, false, withLines, programFd);
}

unsigned LinuxWaiter::Wait(int64_t deadlineMicros, bool withTerminal, bool withLines,
                           int programFd) {
  // Slots: the signal pipe, the terminal's input and room, the program, each
  // line's input and output, the console.
  pollfd fds[4 + 2 * kMaxLines + ConsoleEndpoint::kMaxPollDescriptors];
  int inputSlot[kMaxLines];
  int outputSlot[kMaxLines];
  nfds_t count = 0;
  fds[count++] = {signals_.WakeDescriptor(), POLLIN, 0};
  int terminalSlot = -1;
  if (withTerminal && terminal_) {
    const int fd = terminal_->WaitDescriptor();
    if (fd != terminalFd_) {
      terminalFd_ = fd;
      terminalHungUp_ = false;
    }
    if (fd >= 0 && !terminalHungUp_) {
      terminalSlot = static_cast<int>(count);
      fds[count++] = {fd, POLLIN, 0};
    }
  }
  // A terminal that has not taken the last frame: room for it draws the latest.
  int roomSlot = -1;
  if (terminal_) {
    const int room = terminal_->RoomDescriptor();
    if (room >= 0 && terminalSlot >= 0 && fds[terminalSlot].fd == room) {
      roomSlot = terminalSlot;
      fds[roomSlot].events |= POLLOUT;
    } else if (room >= 0) {
      roomSlot = static_cast<int>(count);
      fds[count++] = {room, POLLOUT, 0};
    }
  }
  const int programSlot = programFd >= 0 ? static_cast<int>(count) : -1;
  if (programFd >= 0) fds[count++] = {programFd, POLLIN, 0};
  for (int i = 0; i < kMaxLines; ++i) {
    inputSlot[i] = outputSlot[i] = -1;
    Watched& watched = lines_[i];
    if (!withLines || !watched.line) continue;
    const int fd = watched.line->WaitDescriptor();
    if (fd != watched.fd) {
      watched.fd = fd;
      watched.hungUp = false;
    }
    const int outputFd = watched.line->OutputPending() ? watched.line->OutputDescriptor() : -1;
    if (outputFd >= 0 && outputFd != watched.outputFd) {
      watched.outputFd = outputFd;
      watched.outputHungUp = false;
    }
    if (fd >= 0 && !watched.hungUp) {
      inputSlot[i] = static_cast<int>(count);
      fds[count++] = {fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    }
    if (outputFd < 0) continue;
    if (outputFd == fd) {
      if (inputSlot[i] >= 0) fds[inputSlot[i]].events |= POLLOUT;
    } else if (!watched.outputHungUp) {
      outputSlot[i] = static_cast<int>(count);
      fds[count++] = {outputFd, POLLOUT, 0};
    }
  }

  for (const Watched& watched : lines_) {
    if (withLines && watched.line)
      deadlineMicros = std::min(deadlineMicros, watched.line->WakeMicros());
  }
  const nfds_t consoleSlot = count;
  if (console_) deadlineMicros = std::min(deadlineMicros, console_->WakeMicros());
  if (console_)
    count += static_cast<nfds_t>(
        console_->PollDescriptors(fds + count, ConsoleEndpoint::kMaxPollDescriptors));
  if (recorder_) recorder_->Flush();
  const int64_t remaining = deadlineMicros - clock_.MonotonicMicros();
  timespec timeout{};
  if (remaining > 0) {
    timeout.tv_sec = static_cast<time_t>(remaining / 1'000'000);
    timeout.tv_nsec = static_cast<long>(remaining % 1'000'000) * 1000;
  }
  const int ready = ppoll(fds, count, &timeout, nullptr);
  ++wakeups_;
  if (ready < 0 && errno != EINTR) return kTimedOut;
  unsigned wake = kTimedOut;
  if (ready < 0 || fds[0].revents) {  // EINTR: a signal's byte is in the pipe
    wake |= kSignal;
    const SignalEvents::Arrived arrived = signals_.Take();
    if (arrived.resize && terminal_) terminal_->HandleResize();
    if (ready < 0) return wake;
  }
  if (console_ && count > consoleSlot) {
    for (nfds_t slot = consoleSlot; slot < count; ++slot) {
      if (fds[slot].revents) wake |= kTerminalInput;
    }
    console_->HandleEvents(fds + consoleSlot, static_cast<int>(count - consoleSlot));
  }
  if (programSlot >= 0 && fds[programSlot].revents) wake |= kProgramOutput;
  if (roomSlot >= 0 && (fds[roomSlot].revents & (POLLOUT | POLLERR | POLLHUP))) {
    terminal_->HandleRoom();
    fds[roomSlot].revents &= static_cast<short>(~POLLOUT);
  }
  if (terminalSlot >= 0 && fds[terminalSlot].revents) {
    wake |= kTerminalInput;
    if (HungUp(fds[terminalSlot].revents)) terminalHungUp_ = true;
  } else if (terminalSlot >= 0) {
    terminal_->NoteNoInputWaiting();
  }
  for (int i = 0; i < kMaxLines; ++i) {
    if (inputSlot[i] >= 0 && fds[inputSlot[i]].revents) {
      wake |= kLineEvent;
      if (HungUp(fds[inputSlot[i]].revents)) lines_[i].hungUp = true;
    }
    if (outputSlot[i] >= 0 && fds[outputSlot[i]].revents) {
      wake |= kLineEvent;
      if (HungUp(fds[outputSlot[i]].revents)) lines_[i].outputHungUp = true;
    }
  }
  return wake;
}

}  // namespace quorvane::host
