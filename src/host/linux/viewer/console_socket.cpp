#include "host/linux/viewer/console_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "host/linux/endpoint/console_directory.h"

namespace quorvane::host::viewer {

int ConnectConsole(const std::string& socketPath, bool nonBlocking, int waitMillis) {
  sockaddr_un address;
  socklen_t length;
  if (!console_directory::MakeAddress(socketPath, address, length)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  // A Unix socket's connect waits for room in the door's queue as long as
  // its send time-out allows; the time-out is lifted again once connected.
  const timeval wait{waitMillis / 1000, (waitMillis % 1000) * 1000};
  const timeval unbounded{};
  const bool bounded = !nonBlocking && waitMillis > 0;
  if ((bounded && setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait)) != 0) ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      (bounded && setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &unbounded, sizeof(unbounded)) != 0)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A full buffer on a non-blocking socket: sleep in poll without a time limit, then retry the
    // same bytes.
    if (sent < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, -1);
      continue;
    }
    if (sent <= 0) return false;
    // A stream socket may take only part, so the next round starts at the first unsent byte.
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::string DoorName(pid_t pid) {
  return "the door of process " + std::to_string(pid);
}

}  // namespace quorvane::host::viewer
