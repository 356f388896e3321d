#include "host/linux/process/linux_process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/clock.h"
#include "host/linux/endpoint/console_endpoint.h"
#include "host/linux/linux_waiter.h"
#include "host/linux/process/signal_events.h"
#include "host/linux/process/viewer_shell.h"
#include "host/linux/terminal/ncurses_terminal.h"
#include "host/linux/terminal/terminal_rescue.h"

namespace quorvane::host {

// A program left running when the door ends (a stop request while the hook
// ran, or the door dying) is asked to end as a hung-up terminal would ask it.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) { terminal_rescue::HangUpOnExit(pid); }
  ~ChildGuard() {
    terminal_rescue::HangUpOnExit(0);
    if (pid_ > 0) kill(pid_, SIGHUP);
  }
  bool Reap() {
    int status = 0;
    const pid_t result = waitpid(pid_, &status, WNOHANG);
    if (result == pid_ || (result < 0 && errno == ECHILD)) {
      pid_ = 0;
      terminal_rescue::HangUpOnExit(0);
    }
    return pid_ == 0;
  }
  void HangUp() { kill(pid_, SIGHUP); }

 private:
  pid_t pid_;
};

namespace {

constexpr int64_t kSecond = 1'000'000;
// On the shell's terminal, between the shell's own lines.
constexpr const char* kCallerGone =
    "\r\nquorvane: the caller has hung up; the door ends when this shell exits.\r\n";

class Suspension {
 public:
  explicit Suspension(NcursesTerminal& terminal) : terminal_(terminal) { terminal_.Suspend(); }
  ~Suspension() {
    // A program that took the terminal's foreground and died without giving
    // it back would leave the door stopped by SIGTTOU at its first redraw.
    const int fd = terminal_.outputDescriptor();
    const pid_t foreground = tcgetpgrp(fd);
    if (foreground >= 0 && foreground != getpgrp()) {
      struct sigaction ignore = {}, saved = {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGTTOU, &ignore, &saved);
      tcsetpgrp(fd, getpgrp());
      sigaction(SIGTTOU, &saved, nullptr);
    }
    terminal_.Resume();
  }

 private:
  NcursesTerminal& terminal_;
};

// The door's environment with TERM set to `terminalType` ("" takes TERM
// away), in fixed room made before the fork; nullptr, or an environment too
// large for the room, leaves the door's own.
char* const* EnvironmentWithTerm(const char* terminalType) {
  constexpr std::size_t kRoom = 4096;
  static char* entries[kRoom + 2];
  static char term[console_protocol::kMaxTermLength + sizeof("TERM=")];
  if (!terminalType) return environ;
  std::size_t count = 0;
  for (char* const* entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "TERM=", 5) == 0) continue;
    if (count == kRoom) return environ;
    entries[count++] = *entry;
  }
  if (*terminalType) {
    std::snprintf(term, sizeof(term), "TERM=%s", terminalType);
    entries[count++] = term;
  }
  entries[count] = nullptr;
  return entries;
}

// fork and exec rather than posix_spawn: glibc's posix_spawn leaves its own
// internal signals ignored in the child, and an ignored signal survives exec.
// With `ownSession` the child leads a session of its own with `inputFd` (a
// terminal) as its controlling terminal.
bool Spawn(const char* program, int inputFd, int outputFd, bool ownSession, pid_t& pid,
           const char* terminalType = nullptr) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  // The child's end of the report pipe sits above the descriptors it is given.
  constexpr int kReportFd = STDERR_FILENO + 1;
  char* argv[] = {const_cast<char*>(program), nullptr};
  char* const* environment = EnvironmentWithTerm(terminalType);
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &previous);  // no handler of ours runs in the child
  const pid_t door = getpid();
  pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    // A door killed outright (SIGKILL) hangs the program up too. The door has
    // one thread, so the thread that forked is the door; one that died before
    // the request took effect is seen as a new parent.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != door) _exit(127);
    const int reportFd = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    if (ownSession && (setsid() < 0 || ioctl(inputFd, TIOCSCTTY, 0) != 0)) _exit(127);
    dup2(inputFd, STDIN_FILENO);
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    dup3(reportFd, kReportFd, O_CLOEXEC);
    close_range(kReportFd + 1, ~0U, 0);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    // Every signal a program can name; glibc keeps its two internal ones to itself.
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(program, argv, environment);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(kReportFd, &error, sizeof(error));
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return false;
  }
  // The report pipe closes on a successful exec; an error number means it failed.
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof(error));
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof(error))) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  return true;
}

}  // namespace

bool LinuxProcessLauncher::Run(const char* program, WaitHook whileWaiting, void* context) {
  if (!program || !*program) return false;
  // Alt+D typed on a viewer: the shell is that viewer's.
  if (console_ && console_->lastKeyViewer() >= 0)
    return RunForViewer(program, whileWaiting, context);
  if (!terminal_.Attached()) return false;
  InteractiveSignalsIgnored ignored;
  Suspension suspension(terminal_);
  pid_t pid = -1;
  if (!Spawn(program, terminal_.inputDescriptor(), terminal_.outputDescriptor(), false, pid))
    return false;
  ChildGuard child(pid);
  WaitForChild(child, nullptr, whileWaiting, context);
  return true;
}

bool LinuxProcessLauncher::RunForViewer(const char* program, WaitHook whileWaiting, void* context) {
  InteractiveSignalsIgnored ignored;
  ViewerShell shell(*console_);
  if (!shell.Open()) return false;
  if (!console_->BeginShell(console_->lastKeyViewer(), shell)) return false;
  pid_t pid = -1;
  // The shell runs on the viewer's terminal: its type, not the door's.
  const bool started =
      Spawn(program, shell.slave(), shell.slave(), true, pid, console_->ShellTerminalType());
  shell.CloseSlave();
  if (started) {
    ChildGuard child(pid);
    WaitForChild(child, &shell, whileWaiting, context);
    shell.Relay();  // what it wrote last
  }
  console_->EndShell();
  return started;
}

void LinuxProcessLauncher::WaitForChild(ChildGuard& child, ViewerShell* shell,
                                        WaitHook whileWaiting, void* context) {
  bool hungUp = false;
  bool callerGoneTold = false;
  int64_t giveUpAt = 0;
  int64_t nextHook = 0;
  while (!child.Reap()) {
    int64_t now = clock_.MonotonicMicros();
    // The BBS wants the door to end, or the viewer the shell ran for has
    // gone: the program gets a hang-up and a moment to go; the door does not
    // wait longer than that.
    if (signals_.stopRequested() || (shell && shell->viewerGone())) {
      if (!hungUp) {
        child.HangUp();
        hungUp = true;
        giveUpAt = now + kSecond;
      }
      if (now >= giveUpAt) break;
    }
    // Lines are watched again one hook interval after they last woke us, so a
    // line whose input the hook cannot take yet does not keep us spinning.
    const bool withLines = !hungUp && now >= nextHook;
    const int64_t deadline = hungUp ? giveUpAt : withLines ? now + kSecond : nextHook;
    const unsigned wake =
        waiter_.WaitForLinesOrSignal(deadline, withLines, shell ? shell->OutputDescriptor() : -1);
    if (shell) shell->Relay();
    if ((wake & LinuxWaiter::kLineEvent) && whileWaiting && !signals_.stopRequested()) {
      // The design keeps the shell; its sysop learns that nobody waits any more.
      if (whileWaiting(context) && !callerGoneTold) {
        callerGoneTold = true;
        if (shell) {
          shell->Tell(kCallerGone);
        } else {
          terminal_.WriteWhileSuspended(kCallerGone);
        }
      }
      now = clock_.MonotonicMicros();
      nextHook = now + kHookIntervalMicros;
    }
  }
}

}  // namespace quorvane::host
