#pragma once
// HOST:PORT as the tcp kinds of QUORVANE_COM<n> give it; HOST may be a name,
// an IPv4 address or an IPv6 address in brackets.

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

// A connected TCP socket is set up for a caller: no Nagle delay (the line
// batches its own writes).
void SetUpCallerSocket(int fd);

}  // namespace quorvane::host
