#pragma once
// Where the sysop's console sockets live: one directory per user,
// $QUORVANE_CONSOLE_DIR, else $XDG_RUNTIME_DIR/quorvane, else
// /tmp/quorvane-<uid>. It is made with mode 0700 and used only while it is a
// real directory of this user that nobody else can enter; every door's
// socket in it is named by the door's process id. QUORVANE_CONSOLE=off turns
// the console off.
//
// The directory is checked once it is open, and held open: everything made,
// renamed or removed in it afterwards is reached through that descriptor, so
// a directory renamed or replaced by a symbolic link meanwhile (as the owner
// of a parent like $XDG_RUNTIME_DIR can do) never leads outside it.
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
  std::string path;            // the directory, when ready
  std::string problem;         // why not, for one line to the sysop
  int fd = -1;                 // the directory itself, when ready; closed with this
  bool ofAnotherUser = false;  // it is there, but another user's:
  uid_t owner = 0;             // that user

  Directory() = default;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  ~Directory();
  // The descriptor for whoever keeps it open longer.
  int Release();
};

// Resolves the directory from the environment; makes it when `create` (the
// door) and it does not exist yet. A directory that exists but is not safe is
// never used and never changed.
Directory Resolve(const Environment& environment, bool create);

// DIR/<pid>.sock, and the name alone.
std::string SocketPath(const std::string& directory, pid_t pid);
std::string SocketName(pid_t pid);

// The socket address that reaches `name` in the directory open as `directoryFd`
// (through /proc/self/fd: bind and connect have no directory argument).
bool MakeAddressIn(int directoryFd, const std::string& name, sockaddr_un& address,
                   socklen_t& length);

// The socket address of `path`; false when the path does not fit into one.
bool MakeAddress(const std::string& path, sockaddr_un& address, socklen_t& length);

struct Session {
  pid_t pid = 0;
  std::string socketPath;
};

// The sessions with a socket in the directory, by process id. Sockets left by
// processes that are gone (or whose process id now belongs to another program,
// so nothing listens) are removed on the way.
std::vector<Session> ListSessions(const Directory& directory);

// Removes the sockets of processes that are gone and connects to none: a
// waiting door is not woken by another door's start.
void RemoveSocketsOfGoneProcesses(const Directory& directory);

}  // namespace quorvane::host::console_directory
