#pragma once
// Whether and how the door may use a terminal as its sysop's screen. Only the
// terminal's foreground process group may use it (the rule of job control:
// a background reader is stopped, or blocks); one door at a time, by a lock
// on the terminal device that the next door finds taken; and always through
// a descriptor of the door's own with O_NONBLOCK, so that no read or write
// on the terminal can wait, and the descriptors the door was given (which the
// BBS and the sysop's shell share) keep their modes.

namespace quorvane::host::terminal_claim {

// This process may use the terminal on `fd` now: it is in the terminal's
// foreground process group, or the terminal is not its controlling one (no
// job control applies then).
bool InForeground(int fd);

// A new open file description of the terminal on `fd`, non-blocking and
// close-on-exec, or -1.
int OpenOwnDescriptor(int fd);

// Takes the terminal behind `ownFd` for this door alone (the lock goes with
// the descriptor); false when another door holds it.
bool LockForThisDoor(int ownFd);

}  // namespace quorvane::host::terminal_claim
