/*
 * Forks so that setsid can succeed, takes the terminal in the child, and passes the callback's
 * result back to the parent as an exit status.
 */
#include "support/own_session.h"

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {

int VerdictsInOwnSession(int controlling, const std::function<int()>& verdicts) {
  const pid_t child = fork();
  if (child == 0) {
    if (setsid() < 0 || ioctl(controlling, TIOCSCTTY, 0) < 0) _exit(255);
    _exit(verdicts());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvane::testing
