/*
 * Connects by trying each address the host name gives until one answers, then hands the socket to
 * StreamLine as both input and output. Each attempt runs without blocking, and AwaitConnection
 * waits for its outcome while the stop flag is watched. Outcomes share one int: 0, an errno value
 * or kStopped.
 */
#include "host/linux/lines/tcp_line.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/linux/lines/stoppable_wait.h"

namespace quorvane::host {
namespace {

constexpr int kStopped = -1;  // not an errno value

}  // namespace

// The connection's own error once it is made or refused (0 when made), or
// kStopped.
int TcpLine::AwaitConnection(int fd) const {
  switch (WaitForSocket(fd, POLLOUT, stop_, companion_)) {
    case SocketWait::kStopped:
      return kStopped;
    case SocketWait::kFailed:
      return errno;
    case SocketWait::kReady:
      break;
  }
  int result = 0;
  socklen_t size = sizeof(result);
  // Ready means only that the attempt is over; a refused one is ready too, and SO_ERROR tells them
  // apart.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) return errno;
  return result;
}

bool TcpLine::OpenDescriptors(std::string& error) {
  addrinfo* found = LookUpTcpAddress(address_, false, error);
  if (!found) return false;
  int lastError = 0;
  int fd = -1;
  for (const addrinfo* candidate = found; candidate && fd < 0; candidate = candidate->ai_next) {
    fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                candidate->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    // Without blocking in connect(), which a stop signal would not cut short.
    lastError = connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 ? 0 : errno;
    if (lastError == EINPROGRESS) {
      awaiting_ = "connecting to " + address_.text;
      lastError = AwaitConnection(fd);
      awaiting_.clear();
    }
    if (lastError != 0) {
      close(fd);
      fd = -1;
    }
    // Without this the next address would be tried after a stop, since fd is -1 again.
    if (lastError == kStopped) break;
  }
  freeaddrinfo(found);
  if (lastError == kStopped) {
    error = "stopped while connecting to " + address_.text;
    return false;
  }
  if (fd < 0) {
    // With several addresses tried, the reason given is that of the last one.
    error = "cannot connect to " + address_.text + ": " + std::strerror(lastError);
    return false;
  }
  SetUpCallerSocket(fd);
  UseDescriptors(fd, fd, false);
  return true;
}

}  // namespace quorvane::host
