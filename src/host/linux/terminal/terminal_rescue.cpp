#include "host/linux/terminal/terminal_rescue.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/linux/lines/descriptor_restore.h"

namespace quorvane::host::terminal_rescue {
namespace {

volatile std::sig_atomic_t gArmed = 0;
int gFd = -1;
termios gSaved{};
char gRestore[256] = {};
std::size_t gRestoreLength = 0;

// Faults re-run the faulting instruction on return; the others are raised again.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kFatal[] = {SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};
struct sigaction gPrevious[NSIG];
std::terminate_handler gPreviousTerminate = nullptr;
char gRemovePath[108] = {};

void RemoveFile() {
  if (gRemovePath[0]) unlink(gRemovePath);
  gRemovePath[0] = '\0';
}

bool IsFault(int signal) {
  for (const int fault : kFaults)
    if (fault == signal) return true;
  return false;
}

extern "C" void OnFatalSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  Restore();
  RemoveFile();
  // The lines' inherited descriptors too: their own hooks stand back where
  // this handler was installed first.
  DescriptorRestore::RestoreAll();
  sigaction(signal, &gPrevious[signal], nullptr);
  // A fault comes back when the faulting instruction runs again; a signal
  // someone sent (si_code <= 0) must be raised again.
  if (!IsFault(signal) || !info || info->si_code <= 0) raise(signal);
  errno = saved;
}

void OnTerminate() {
  Restore();
  RemoveFile();
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

extern "C" void OnExit() {
  Restore();
  RemoveFile();
}

void Catch(int signal) {
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, &gPrevious[signal]);
}

}  // namespace

void Arm(int fd, const termios& saved, const char* restore) {
  gArmed = 0;
  gFd = fd;
  gSaved = saved;
  gRestoreLength = 0;
  if (restore) {
    gRestoreLength = std::strlen(restore);
    if (gRestoreLength >= sizeof(gRestore)) gRestoreLength = 0;  // only whole sequences
    std::memcpy(gRestore, restore, gRestoreLength);
  }
  gArmed = 1;
}

void Disarm() {
  gArmed = 0;
}

void Restore() {
  if (!gArmed) return;
  gArmed = 0;
  tcsetattr(gFd, TCSANOW, &gSaved);
  std::size_t written = 0;
  while (written < gRestoreLength) {
    const ssize_t n = write(gFd, gRestore + written, gRestoreLength - written);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
}

void InstallLastResorts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kFaults) Catch(signal);
  for (const int signal : kFatal) Catch(signal);
  gPreviousTerminate = std::set_terminate(OnTerminate);
  std::atexit(OnExit);
}

void RemoveOnExit(const char* path) {
  gRemovePath[0] = '\0';
  if (!path) return;
  const std::size_t length = std::strlen(path);
  if (length >= sizeof(gRemovePath)) return;
  // The first byte last: a signal meanwhile finds no path rather than half of one.
  if (length == 0) return;
  std::memcpy(gRemovePath + 1, path + 1, length);
  gRemovePath[0] = path[0];
}

}  // namespace quorvane::host::terminal_rescue
