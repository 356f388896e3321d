#include "host/linux/lines/handed_descriptor.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::host {
namespace {

// The terminal of the door's session, or the one its standard descriptors
// are on: the sysop's, never a caller's.
bool IsTheDoorsOwnTerminal(int descriptor, const struct stat& status) {
  pid_t session = 0;
  if (ioctl(descriptor, TIOCGSID, &session) == 0 && session == getsid(0)) return true;
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    struct stat own = {};
    if (fstat(standard, &own) == 0 && S_ISCHR(own.st_mode) && own.st_rdev == status.st_rdev)
      return true;
  }
  return false;
}

}  // namespace

const char* HandedDescriptorFault(int descriptor, bool socket) {
  switch (descriptor) {
    case STDIN_FILENO:
      return "it is the door's own standard input";
    case STDOUT_FILENO:
      return "it is the door's own standard output";
    case STDERR_FILENO:
      return "it is the door's own standard error";
    default:
      break;
  }
  const int flags = fcntl(descriptor, F_GETFD);
  if (flags < 0) return "it is not open";
  // Every descriptor the door opens is close-on-exec; one handed down
  // through exec never is.
  if (flags & FD_CLOEXEC) return "it is one of the door's own descriptors";
  struct stat status = {};
  if (fstat(descriptor, &status) != 0) return "it is not open";
  if (socket) return S_ISSOCK(status.st_mode) ? nullptr : "it is not a socket";
  if (!isatty(descriptor)) return "it is not a terminal device";
  if (IsTheDoorsOwnTerminal(descriptor, status)) return "it is the door's own terminal";
  return nullptr;
}

}  // namespace quorvane::host
