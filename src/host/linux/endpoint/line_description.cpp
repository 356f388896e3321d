/*
 * Builds the short text that names a COM port's line from whatever can be learned about it.
 * DescribeLine asks the line for its descriptor and tries that as a connected socket, then as a
 * terminal; failing both, it falls back to the variable's text before the first comma, and last to
 * the default device name. It keeps no state between calls.
 */
#include "host/linux/endpoint/line_description.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace quorvane::host {
namespace {

// "203.0.113.5:51234" or "[2001:db8::1]:51234"; false for a socket of another kind.
bool PeerAddress(int fd, char* out, std::size_t outSize) {
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  char address[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    inet_ntop(AF_INET, &in->sin_addr, address, sizeof(address));
    std::snprintf(out, outSize, "%s:%u", address, ntohs(in->sin_port));
    return true;
  }
  if (peer.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    inet_ntop(AF_INET6, &in6->sin6_addr, address, sizeof(address));
    std::snprintf(out, outSize, "[%s]:%u", address, ntohs(in6->sin6_port));
    return true;
  }
  return false;
}

}  // namespace

void DescribeLine(int com, const SerialLine* line, const Environment& environment, char* out,
                  std::size_t outSize) {
  char name[] = "QUORVANE_COM0";
  // sizeof counts the terminating zero, so minus two lands on the digit: com 3 gives
  // QUORVANE_COM3. The range check below keeps any other com from being looked up.
  name[sizeof(name) - 2] = static_cast<char>('0' + com);
  const char* value = com >= 1 && com <= 4 ? environment.Get(name) : nullptr;
  const char* comma = value ? std::strchr(value, ',') : nullptr;
  // For tcp:host:23,telnet this is 11, so the text shows tcp:host:23 without its options.
  const int kindLength = value ? static_cast<int>(comma ? comma - value : std::strlen(value)) : 0;
  const bool telnet =
      (line && line->SpeaksTelnet()) || (comma && strcasestr(comma, "telnet") != nullptr);
  const int fd = line ? line->WaitDescriptor() : -1;
  char where[96];
  if (fd >= 0 && PeerAddress(fd, where, sizeof(where))) {
    std::snprintf(out, outSize, "%s %s", telnet ? "telnet" : "tcp", where);
  } else if (fd >= 0 && isatty(fd) && ttyname_r(fd, where, sizeof(where)) == 0) {
    std::snprintf(out, outSize, "COM%d %s", com, where);
  } else if (value) {
    std::snprintf(out, outSize, "COM%d %.*s", com, kindLength, value);
  } else {
    std::snprintf(out, outSize, "COM%d /dev/ttyS%d", com, com - 1);
  }
}

}  // namespace quorvane::host
