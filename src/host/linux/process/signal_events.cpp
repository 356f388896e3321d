#include "host/linux/process/signal_events.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace quorvane::host {
namespace {

volatile std::sig_atomic_t gStop = 0;
bool gCaughtFromTheStart = false;
volatile std::sig_atomic_t gResize = 0;
volatile std::sig_atomic_t gChild = 0;
int gWakeRead = -1;
int gWakeWrite = -1;

constexpr int kHandled[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGCHLD, SIGPIPE};
constexpr int kHandledCount = sizeof(kHandled) / sizeof(kHandled[0]);
// Indexed in parallel with kHandled, so the destructor restores each signal from its own entry.
struct sigaction gPrevious[kHandledCount];

void Wake() {
  if (gWakeWrite < 0) return;
  const int saved = errno;
  const char byte = 1;
  // A full pipe already wakes the waiter; the byte is not needed then.
  [[maybe_unused]] const ssize_t written = write(gWakeWrite, &byte, 1);
  errno = saved;
}

extern "C" void OnStop(int) {
  gStop = 1;
  Wake();
}

extern "C" void OnResize(int) {
  gResize = 1;
  Wake();
}

extern "C" void OnChild(int) {
  gChild = 1;
  Wake();
}

void Install(int signal, void (*handler)(int), int flags, struct sigaction* previous) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, previous);
}

bool IsStopSignal(int signal) {
  return signal == SIGTERM || signal == SIGHUP || signal == SIGINT;
}

}  // namespace

void SignalEvents::CatchStopsFromTheStart() {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) Install(signal, OnStop, SA_RESTART, nullptr);
  gCaughtFromTheStart = true;
}

SignalEvents::SignalEvents() {
  // A stop that came before the program was ready still counts.
  if (!gCaughtFromTheStart) gStop = 0;
  gResize = 0;
  gChild = 0;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }
  for (int i = 0; i < kHandledCount; ++i) {
    switch (kHandled[i]) {
      case SIGWINCH:
        Install(SIGWINCH, OnResize, SA_RESTART, &gPrevious[i]);
        break;
      case SIGCHLD:
        Install(SIGCHLD, OnChild, SA_RESTART | SA_NOCLDSTOP, &gPrevious[i]);
        break;
      case SIGPIPE:
        Install(SIGPIPE, SIG_IGN, 0, &gPrevious[i]);
        break;
      default:
        Install(kHandled[i], OnStop, SA_RESTART, &gPrevious[i]);
        break;
    }
  }
}

SignalEvents::~SignalEvents() {
  // A stop while the program is already ending has nothing left to end: it
  // stays caught, or its default would end the process as the signal.
  for (int i = 0; i < kHandledCount; ++i)
    if (!IsStopSignal(kHandled[i])) sigaction(kHandled[i], &gPrevious[i], nullptr);
  // No handler may write into a descriptor number opened again meanwhile.
  const int wakeRead = gWakeRead;
  const int wakeWrite = gWakeWrite;
  gWakeRead = gWakeWrite = -1;
  if (wakeRead >= 0) close(wakeRead);
  if (wakeWrite >= 0) close(wakeWrite);
}

const volatile std::sig_atomic_t* SignalEvents::stopFlag() const {
  return &gStop;
}

int SignalEvents::WakeDescriptor() const {
  return gWakeRead;
}

// The pipe is emptied before the flags are read. A signal landing in between leaves its byte
// behind and merely causes one extra wake; in the opposite order its byte could be swallowed with
// its flag unnoticed. The stop flag is left set.
SignalEvents::Arrived SignalEvents::Take() {
  char bytes[64];
  while (gWakeRead >= 0 && read(gWakeRead, bytes, sizeof(bytes)) > 0) {
  }
  Arrived arrived;
  if (gResize) {
    gResize = 0;
    arrived.resize = true;
  }
  if (gChild) {
    gChild = 0;
    arrived.child = true;
  }
  return arrived;
}

InteractiveSignalsIgnored::InteractiveSignalsIgnored() {
  for (int i = 0; i < 3; ++i) Install(kSignals[i], SIG_IGN, 0, &saved_[i]);
}

// SIGINT gets back whatever was saved, which is OnStop while a SignalEvents is alive.
InteractiveSignalsIgnored::~InteractiveSignalsIgnored() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
}

}  // namespace quorvane::host
