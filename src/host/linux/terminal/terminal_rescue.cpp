#include "host/linux/terminal/terminal_rescue.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/linux/lines/descriptor_restore.h"
#include "host/linux/recording/session_recorder.h"
#include "host/linux/write_all.h"

#if defined(__SANITIZE_ADDRESS__)
// A sanitized build keeps the fault signals' default dispositions under the
// rescue, so a fault ends the program by its signal as in every other build
// (the sanitizer's own handler would exit with status 1 instead).
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}
#endif

namespace quorvane::host::terminal_rescue {
namespace {

volatile std::sig_atomic_t gArmed = 0;
int gFd = -1;
termios gSaved{};
pid_t gForeground = -1;
volatile pid_t gProgram = 0;
char gRestore[256] = {};
std::size_t gRestoreLength = 0;

// Faults re-run the faulting instruction on return; the others are raised again.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Those whose default is to end the process (with or without a core); the
// real-time ones are added from SIGRTMIN, which is not a constant.
constexpr int kFatal[] = {SIGABRT, SIGQUIT, SIGTRAP,   SIGSYS,  SIGXCPU, SIGXFSZ, SIGUSR1,
                          SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
struct sigaction gPrevious[NSIG];
std::terminate_handler gPreviousTerminate = nullptr;
volatile int gRemoveDirectory = -1;
char gRemoveName[32] = {};

void RemoveFile() {
  if (gRemoveName[0]) unlinkat(gRemoveDirectory, gRemoveName, 0);
  gRemoveName[0] = '\0';
}

void HangUpProgram() {
  const pid_t program = gProgram;
  gProgram = 0;
  if (program <= 0) return;
  kill(program, SIGHUP);
  kill(program, SIGCONT);  // a stopped program takes the hang-up too
}

// Everything a way out does before the process ends.
void Rescue() {
  HangUpProgram();
  Restore();
  RemoveFile();
  SessionRecorder::RescueAll();
}

bool IsFault(int signal) {
  for (const int fault : kFaults)
    if (fault == signal) return true;
  return false;
}

extern "C" void OnFatalSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  Rescue();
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
  Rescue();
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

extern "C" void OnExit() {
  Rescue();
}

void Catch(int signal, bool keepIgnored) {
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, &gPrevious[signal]);
  // A signal ignored by whoever started the door ends nothing.
  if (keepIgnored && gPrevious[signal].sa_handler == SIG_IGN &&
      !(gPrevious[signal].sa_flags & SA_SIGINFO))
    sigaction(signal, &gPrevious[signal], nullptr);
}

// From the background, tcsetpgrp raises SIGTTOU unless it is blocked.
void GiveForegroundBack() {
  if (gForeground <= 0 || tcgetpgrp(gFd) == gForeground) return;
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  tcsetpgrp(gFd, gForeground);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void Arm(int fd, const termios& saved, const char* restore) {
  gArmed = 0;
  gFd = fd;
  gSaved = saved;
  gForeground = tcgetpgrp(fd);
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
  GiveForegroundBack();
  tcsetattr(gFd, TCSANOW, &gSaved);
  WriteAll(gFd, gRestore, gRestoreLength);
}

void InstallLastResorts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // A fault or abort() ends the process even when ignored.
  for (const int signal : kFaults) Catch(signal, false);
  for (const int signal : kFatal) Catch(signal, signal != SIGABRT);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Catch(signal, true);
  gPreviousTerminate = std::set_terminate(OnTerminate);
  std::atexit(OnExit);
}

void HangUpOnExit(pid_t program) {
  gProgram = program;
}

void RemoveOnExit(int directoryFd, const char* name) {
  gRemoveName[0] = '\0';
  if (!name) return;
  const std::size_t length = std::strlen(name);
  if (length == 0 || length >= sizeof(gRemoveName)) return;
  gRemoveDirectory = directoryFd;
  // The first byte last: a signal meanwhile finds no name rather than half of one.
  std::memcpy(gRemoveName + 1, name + 1, length);
  gRemoveName[0] = name[0];
}

}  // namespace quorvane::host::terminal_rescue
