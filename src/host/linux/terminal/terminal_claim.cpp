#include "host/linux/terminal/terminal_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvane::host::terminal_claim {

bool InForeground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground < 0) return errno == ENOTTY;  // not our controlling terminal
  return foreground == getpgrp();
}

int OpenOwnDescriptor(int fd) {
  if (isatty(fd) != 1) return -1;
  // /proc names the very device, even where the terminal has no name.
  char path[32];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  int own = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) {
    const char* name = ttyname(fd);
    if (name) own = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (own >= 0 && isatty(own) != 1) {
    close(own);
    own = -1;
  }
  return own;
}

bool LockForThisDoor(int ownFd) {
  for (;;) {
    if (flock(ownFd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A device that takes no lock at all cannot tell: the door goes ahead.
    return errno != EWOULDBLOCK;
  }
}

}  // namespace quorvane::host::terminal_claim
