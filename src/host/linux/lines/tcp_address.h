#pragma once
// HOST:PORT as the tcp kinds of QUORVANE_COM<n> give it; HOST may be a name,
// an IPv4 address or an IPv6 address in brackets.

#include <netdb.h>

#include <string>

namespace quorvane::host {

struct TcpAddress {
  std::string host;
  std::string port;
  std::string text;  // as written, for messages
};

// False when `text` has no HOST:PORT shape (empty part, port not 1..65535
// digits; port 0 is allowed for a listener that takes any free port).
bool ParseTcpAddress(const std::string& text, TcpAddress& address);

// The stream sockets `address` names, for connecting or (with `passive`) for
// listening; nullptr with `error` set when the host cannot be found. The
// caller frees the list with freeaddrinfo.
addrinfo* LookUpTcpAddress(const TcpAddress& address, bool passive, std::string& error);

// A connected TCP socket is set up for a caller: no Nagle delay (the line
// batches its own writes).
void SetUpCallerSocket(int fd);

}  // namespace quorvane::host
