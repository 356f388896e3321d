#pragma once
// Puts the sysop's terminal back when the program dies without its normal end:
// a crash signal, an exception that nobody caught, exit() from a library. What
// runs then is async-signal-safe: the saved terminal modes go back, then the
// terminal's own strings for plain colours, a visible cursor and the normal
// screen, prepared while the terminal was taken. The session recording gets
// what it still holds (session_recorder). On a fatal signal the caller
// lines' inherited descriptors are put back as well (descriptor_restore).
//
// Every signal whose default action ends the process takes that way out, save
// the ones the door handles itself (SIGTERM, SIGHUP, SIGINT) and the ones found
// ignored at start-up, which stay ignored. The process still ends by the signal.
// A sysop's program running on the terminal is hung up before the terminal is
// put back, and the terminal's foreground process group returns to the one
// found when it was armed.

#include <sys/types.h>
#include <termios.h>

namespace quorvane::host::terminal_rescue {

// `restore` is written as it stands (terminfo padding already removed).
void Arm(int fd, const termios& saved, const char* restore);
void Disarm();
// Async-signal-safe; does nothing unless armed. Disarms.
void Restore();
// Once per process: the handlers for the signals that kill the program, a
// std::terminate handler and an atexit handler, each calling Restore() first.
void InstallLastResorts();
// The sysop's program on the terminal, hung up (SIGHUP) on each of those ways
// out; 0 for none.
void HangUpOnExit(pid_t program);
// A file removed on each of those ways out (the sysop's console socket):
// `name` in the directory open as `directoryFd`; nullptr for none. The name
// is copied; it must be short.
void RemoveOnExit(int directoryFd, const char* name);

}  // namespace quorvane::host::terminal_rescue
