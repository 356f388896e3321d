/*
 * Sleeps in a single ppoll() and reports what ended the sleep as Wake bits. WaitUntil and
 * WaitForLinesOrSignal choose what is watched and leave the rest to Wait. There each source fills
 * its own slice of one descriptor array and may shorten the deadline, and after the sleep the
 * slices go back to their sources. A place in lines_ is free while its source has no line.
 */
#include "host/linux/linux_waiter.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "host/linux/endpoint/console_endpoint.h"
#include "host/linux/process/signal_events.h"
#include "host/linux/recording/session_recorder.h"
#include "host/linux/terminal/ncurses_terminal.h"
#include "host/linux/wait_sources.h"

namespace quorvane::host {

void LinuxWaiter::SetTerminal(NcursesTerminal* terminal) {
  terminal_ = terminal;
  terminalSource_.reset();
  if (terminal) terminalSource_.emplace(*terminal);
}

void LinuxWaiter::SetConsole(ConsoleEndpoint* console) {
  console_ = console;
  consoleSource_.reset();
  if (console) consoleSource_.emplace(*console);
}

bool LinuxWaiter::AddLine(SerialLine* line) {
  for (const LineWaitSource& watched : lines_) {
    if (watched.line() == line) return true;
  }
  // Searched only after the whole table was checked: a place freed by RemoveLine can come before
  // the one that already holds this line, which would then be watched twice.
  for (LineWaitSource& watched : lines_) {
    if (!watched.line()) {
      watched.Watch(line);
      return true;
    }
  }
  return false;
}

void LinuxWaiter::RemoveLine(SerialLine* line) {
  for (LineWaitSource& watched : lines_) {
    if (watched.line() == line) watched.Watch(nullptr);
  }
}

void LinuxWaiter::WaitUntil(int64_t deadlineMicros) {
  if (signals_.stopRequested()) return;  // the door ends at its next access point
  if (!keyboardFull_) {
    // Keys already read into a buffer no longer make a descriptor readable, so ppoll() could sleep
    // on them until the deadline.
    if (terminal_ && terminal_->InputBuffered()) return;
    if (console_ && console_->KeysWaiting()) return;
  }
  Wait(deadlineMicros, {.terminalInput = !keyboardFull_, .lines = true}, -1);
}

unsigned LinuxWaiter::WaitForLinesOrSignal(int64_t deadlineMicros, bool withLines, int programFd) {
  return Wait(deadlineMicros, {.terminalInput = false, .lines = withLines}, programFd);
}

unsigned LinuxWaiter::Wait(int64_t deadlineMicros, const WaitScope& scope, int programFd) {
  // The sources in the order their events are handled, each with what its
  // news wakes.
  struct Watch {
    WaitSource* source;
    unsigned wake;
    nfds_t first = 0;
    int count = 0;
  };
  ProgramWaitSource program(programFd);
  Watch watches[3 + kMaxLines];
  int sources = 0;
  if (consoleSource_) watches[sources++] = {&*consoleSource_, kTerminalInput};
  watches[sources++] = {&program, kProgramOutput};
  if (terminalSource_) watches[sources++] = {&*terminalSource_, kTerminalInput};
  for (LineWaitSource& line : lines_) watches[sources++] = {&line, kLineEvent};

  // The signal pipe first, then what each source wants.
  constexpr int kMaxDescriptors = 1 + ConsoleEndpoint::kMaxPollDescriptors + 1 +
                                  TerminalWaitSource::kMaxDescriptors +
                                  kMaxLines * LineWaitSource::kMaxDescriptors;
  pollfd fds[kMaxDescriptors];
  nfds_t count = 0;
  // A stop that arrives after WaitUntil tested the flag leaves a byte in this pipe, so ppoll()
  // returns at once instead of sleeping through it.
  fds[count++] = {signals_.WakeDescriptor(), POLLIN, 0};
  for (int i = 0; i < sources; ++i) {
    Watch& watch = watches[i];
    watch.first = count;
    watch.count = watch.source->PollDescriptors(fds + count,
                                                kMaxDescriptors - static_cast<int>(count), scope);
    count += static_cast<nfds_t>(watch.count);
    // A source can only bring the end forward: with a deadline of 900 and wake times of 700 and
    // 800, the wait ends at 700.
    deadlineMicros = std::min(deadlineMicros, watch.source->WakeMicros(scope));
  }
  if (recorder_) recorder_->Flush();
  // The clock is read after the flush, so time spent on the recording comes off the sleep. With
  // 1,250,000 microseconds left the timeout is 1 s and 250,000,000 ns; a deadline already past
  // leaves it zero, and ppoll() looks without sleeping.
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
    // An interrupted ppoll() reports no events, so the sources are not asked; what is pending
    // shows at the next wait.
    if (ready < 0) return wake;
  }
  // This runs after a timeout too, so a source whose own wake time ended the sleep gets its turn
  // if it has a descriptor in the array. Bits add up: a key and a line event give 1 | 2 = 3.
  for (int i = 0; i < sources; ++i) {
    const Watch& watch = watches[i];
    if (watch.count > 0 && watch.source->HandleEvents(fds + watch.first, watch.count))
      wake |= watch.wake;
  }
  return wake;
}

}  // namespace quorvane::host
