/*
 * Splits HOST:PORT text, resolves the result to stream socket addresses and turns off Nagle's
 * delay on a connected socket.
 */
#include "host/linux/lines/tcp_address.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace quorvane::host {

bool ParseTcpAddress(const std::string& text, TcpAddress& address) {
  // The last colon splits, so "[::1]:23" gives "[::1]" and "23"; the brackets come off below,
  // leaving "::1".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // "[]:23" gets this far with an empty host. Five digits at most keep the number below 100000, so
  // it cannot overflow.
  if (host.empty() || port.size() > 5) return false;
  long number = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > 65535) return false;
  // Written only on success; a rejected text leaves the caller's address untouched.
  address = {host, port, text};
  return true;
}

void SetUpCallerSocket(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

addrinfo* LookUpTcpAddress(const TcpAddress& address, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot find " + address.host + ": " + gai_strerror(lookup);
    return nullptr;
  }
  return found;
}

}  // namespace quorvane::host
