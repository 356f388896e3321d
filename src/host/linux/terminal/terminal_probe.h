#pragma once
// Whether ncurses can show the door's screen on a terminal type, asked of the
// terminfo database alone: nothing is written to the terminal and its modes
// stay as they are, so a terminal that fails keeps the state it was found in.

namespace quorvane::host {

// The screen is drawn cell by cell at chosen places: the type must be known
// and address the cursor, and must not be a printing or generic terminal
// (TERM=dumb has no cursor addressing). `type` nullptr: $TERM.
bool TerminalCanShowTheScreen(const char* type, int fd);

}  // namespace quorvane::host
