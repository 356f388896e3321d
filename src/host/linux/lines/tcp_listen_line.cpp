/*
 * Binds a listening socket, waits for one caller and gives the accepted socket to StreamLine for
 * both directions. Listen may be called ahead of Open, so that the bound port can be asked for
 * before the wait; OpenDescriptors calls it again, which then changes nothing. listener_ is -1
 * while there is no listening socket, and TakeCaller closes it as soon as the caller is in.
 */
#include "host/linux/lines/tcp_listen_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/linux/lines/stoppable_wait.h"

namespace quorvane::host {

TcpListenLine::~TcpListenLine() {
  // Still open only when no caller was taken; the caller's own socket is closed by the base class.
  if (listener_ >= 0) close(listener_);
}

bool TcpListenLine::Listen(std::string& error) {
  if (listener_ >= 0) return true;
  addrinfo* found = LookUpTcpAddress(address_, true, error);
  if (!found) return false;
  int lastError = 0;
  for (const addrinfo* candidate = found; candidate && listener_ < 0;
       candidate = candidate->ai_next) {
    const int fd =
        socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    const int on = 1;
    // Lets the door bind the port again while connections of an earlier run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      lastError = errno;
      close(fd);
      continue;
    }
    listener_ = fd;
  }
  freeaddrinfo(found);
  if (listener_ < 0) {
    error = "cannot listen on " + address_.text + ": " + std::strerror(lastError);
    return false;
  }
  return true;
}

int TcpListenLine::ListeningPort() const {
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  if (listener_ < 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return 0;
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

std::string TcpListenLine::BoundAddressText() const {
  // Port 0 takes any free port: the caller needs the one the system chose.
  const std::size_t colon = address_.text.rfind(':');
  // A port of zeros only is replaced after the last colon: "localhost:0" bound to 40123 reads
  // "localhost:40123".
  if (address_.port.find_first_not_of('0') != std::string::npos || colon == std::string::npos)
    return address_.text;
  return address_.text.substr(0, colon + 1) + std::to_string(ListeningPort());
}

bool TcpListenLine::OpenDescriptors(std::string& error) {
  if (!Listen(error)) return false;
  // Asked before TakeCaller closes the listener, after which ListeningPort gives 0.
  const std::string shown = BoundAddressText();
  NoteWaiting(("Waiting for a caller on " + shown).c_str());
  awaiting_ = "waiting for a caller on " + shown;
  const bool taken = TakeCaller(shown, error);
  awaiting_.clear();
  return taken;
}

bool TcpListenLine::TakeCaller(const std::string& shown, std::string& error) {
  for (;;) {
    switch (WaitForSocket(listener_, POLLIN, stop_, companion_)) {
      case SocketWait::kStopped:
        error = "stopped while waiting for a caller on " + shown;
        return false;
      case SocketWait::kFailed:
        error = std::string("cannot wait for a caller: ") + std::strerror(errno);
        return false;
      case SocketWait::kReady:
        break;
    }
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A caller who gave up before being accepted is no failure; the wait starts again.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      error = std::string("cannot take the caller's connection: ") + std::strerror(errno);
      return false;
    }
    close(listener_);
    // Keeps the destructor from closing the same number again, which may belong to another
    // descriptor by then.
    listener_ = -1;
    SetUpCallerSocket(fd);
    UseDescriptors(fd, fd, false);
    return true;
  }
}

}  // namespace quorvane::host
