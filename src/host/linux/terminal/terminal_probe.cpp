/*
 * Makes the asked terminfo entry current for a moment, reads its capabilities and puts the former
 * entry back.
 */
#include "host/linux/terminal/terminal_probe.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace quorvane::host {

bool TerminalCanShowTheScreen(const char* type, int fd) {
  TERMINAL* const current = cur_term;
  int error = 0;
  bool usable = false;
  if (setupterm(type, fd, &error) == OK) {
    const char* address = tigetstr("cup");
    // tigetstr gives -1 for a name that is no string capability, null for an absent one.
    usable = address != nullptr && address != reinterpret_cast<const char*>(-1) && *address != 0 &&
             tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
    del_curterm(cur_term);
  }
  set_curterm(current);
  return usable;
}

}  // namespace quorvane::host
