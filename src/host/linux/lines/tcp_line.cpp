#include "host/linux/lines/tcp_line.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvane::host {

bool TcpLine::OpenDescriptors(std::string& error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(address_.host.c_str(), address_.port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot find " + address_.host + ": " + gai_strerror(lookup);
    return false;
  }
  int lastError = 0;
  int fd = -1;
  for (const addrinfo* candidate = found; candidate && fd < 0; candidate = candidate->ai_next) {
    fd =
        socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int result;
    do {
      result = connect(fd, candidate->ai_addr, candidate->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      lastError = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot connect to " + address_.text + ": " + std::strerror(lastError);
    return false;
  }
  SetUpCallerSocket(fd);
  UseDescriptors(fd, fd, false);
  return true;
}

}  // namespace quorvane::host
