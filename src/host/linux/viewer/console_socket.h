#pragma once
// The viewer's end of a door's console socket: connect, and whole frames out.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane::host::viewer {

// A connected socket (close-on-exec; non-blocking when asked), or -1 with
// errno set. ENAMETOOLONG when the path does not fit into a socket address.
// A non-blocking connect gives up at once when the door's queue of
// connections is full; a blocking one waits for room at most `waitMillis`
// (EAGAIN then; 0 waits as long as it takes).
int ConnectConsole(const std::string& socketPath, bool nonBlocking, int waitMillis);

// Writes all of `bytes`, waiting while the socket is full; false when the door
// has gone (never SIGPIPE).
bool SendAll(int fd, const uint8_t* bytes, std::size_t length);

// "the door of process 12345", the way every message names a session.
std::string DoorName(pid_t pid);

}  // namespace quorvane::host::viewer
