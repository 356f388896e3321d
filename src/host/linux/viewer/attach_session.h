#pragma once
// `quorvane attach`: a door's local screen on this terminal, live, drawn by the
// same ncursesw terminal the door itself uses, and this keyboard as the door's
// local keyboard. Ctrl-] detaches and leaves the door running. While the door
// runs the sysop's shell for this viewer, the terminal is raw and passes bytes
// both ways, so Ctrl-C there is the shell's and nobody else's.
//
// The terminal is given back on every way out (detach, the door's end, a lost
// connection, SIGTERM or SIGHUP, a crash through the terminal rescue) before
// the last line says what happened.

#include <sys/types.h>

namespace quorvane::host::viewer {

// Ctrl-]: the viewer's own key, never sent to the door.
inline constexpr unsigned char kDetachCharacter = 0x1D;

// Attaches to the door at `socketPath` and runs until the viewer leaves it;
// returns the exit status: 0 after a detach or the door's end, 1 when it could
// not attach or the connection broke.
int AttachToDoor(pid_t pid, const char* socketPath);

}  // namespace quorvane::host::viewer
