#pragma once
// Where the sysop's console sockets live: one directory per user,
// $QUORVANE_CONSOLE_DIR, else $XDG_RUNTIME_DIR/quorvane, else
// /tmp/quorvane-<uid>. It is made with mode 0700 and used only while it is a
// real directory of this user that nobody else can enter; every door's
// socket in it is named by the door's process id. QUORVANE_CONSOLE=off turns
// the console off.
//
// Start-up and `quorvane list` only: these allocate.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>
#include <vector>

#include "host/host.h"

namespace quorvane::host::console_directory {

struct Directory {
  enum class State { kReady, kOff, kUnavailable };
  State state = State::kUnavailable;
  std::string path;     // the directory, when ready
  std::string problem;  // why not, for one line to the sysop
};

// Resolves the directory from the environment; makes it when `create` (the
// door) and it does not exist yet. A directory that exists but is not safe is
// never used and never changed.
Directory Resolve(const Environment& environment, bool create);

// DIR/<pid>.sock.
std::string SocketPath(const std::string& directory, pid_t pid);

// The socket address of `path`; false when the path does not fit into one.
bool MakeAddress(const std::string& path, sockaddr_un& address, socklen_t& length);

struct Session {
  pid_t pid = 0;
  std::string socketPath;
};

// The sessions with a socket in the directory, by process id. Sockets left by
// processes that are gone (or whose process id now belongs to another program,
// so nothing listens) are removed on the way.
std::vector<Session> ListSessions(const std::string& directory);

// Removes the sockets of processes that are gone and connects to none: a
// waiting door is not woken by another door's start.
void RemoveSocketsOfGoneProcesses(const std::string& directory);

}  // namespace quorvane::host::console_directory
