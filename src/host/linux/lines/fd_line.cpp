/*
 * Fails before changing anything if the descriptor is closed, and otherwise uses it for both
 * directions, raw only on a terminal.
 */
#include "host/linux/lines/fd_line.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvane::host {

bool FdLine::OpenDescriptors(std::string& error) {
  const int flags = fcntl(fd_, F_GETFD);
  if (flags < 0) {
    error = "descriptor " + std::to_string(fd_) + " is not open";
    return false;
  }
  fcntl(fd_, F_SETFD, flags | FD_CLOEXEC);
  UseDescriptors(fd_, fd_, true);
  if (isatty(fd_)) MakeRaw(fd_);
  return true;
}

}  // namespace quorvane::host
