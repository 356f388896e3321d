#pragma once
// Puts the sysop's terminal back when the program dies without its normal end:
// a crash signal, an exception that nobody caught, exit() from a library. What
// runs then is async-signal-safe: the saved terminal modes go back, then the
// terminal's own strings for plain colours, a visible cursor and the normal
// screen, prepared while the terminal was taken. On a fatal signal the caller
// lines' inherited descriptors are put back as well (descriptor_restore).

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
// A file removed on each of those ways out (the sysop's console socket);
// nullptr for none. The path is copied; it must fit a Unix socket address.
void RemoveOnExit(const char* path);

}  // namespace quorvane::host::terminal_rescue
