#pragma once
// The door's standard error as the sysop's log. A BBS keeps it, or the
// sysop's redirection does, and the door writes there each line the sysop
// must read outside the emulated screen: every message the door ends with
// (start-up errors, fatal errors, the reason of every end) and the host's own
// notes. Each is one line of UTF-8. The one place that holds it back is the
// terminal that shows the door's screen: there the line is in sight already
// and would land inside the drawing.

namespace quorvane::host::standard_error {

// Whether the two descriptors are one terminal, also when one of them was
// opened as /dev/tty (which reports the device number of /dev/tty itself).
bool SameTerminal(int fd, int otherFd);

// Whether standard error is the terminal on `terminalFd` (-1: no terminal).
bool IsTerminal(int terminalFd);

// The line and its line end in one write. A control character becomes "?",
// so a line never splits or moves a terminal's cursor.
void WriteLine(const char* utf8Line);

}  // namespace quorvane::host::standard_error
