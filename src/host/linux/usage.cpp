/*
 * Holds the help and version texts and prints one of them when the command line asks for it. The
 * arguments are scanned from left to right and the first match settles the call: the text goes to
 * the given stream, the outcome of the flush becomes the exit code, and true tells the caller that
 * the request has been answered.
 */
#include "host/linux/usage.h"

#include <cstring>

namespace quorvane::host {

// UTF-8 on purpose: this is the sysop's Linux terminal, not the PC's screen.
const char kVersionText[] =
    "quorvane 1.0\xC3\x9F"
    "5";

namespace {

// Kept in step with the SYNOPSIS and OPTIONS of man/quorvane.1.
constexpr const char kHelpText[] =
    "Usage: quorvane CONFIG-FILE [/L | IRQ]\n"
    "       quorvane list\n"
    "       quorvane attach [PID]\n"
    "       quorvane --help | -h | --version\n"
    "\n"
    "A BBS door: the caller chooses the language the BBS talks to them in; the\n"
    "choice goes into NWORK/DOORS.TMP and a line into NWORK/CALLERS.LOG.\n"
    "\n"
    "  CONFIG-FILE  the door configuration file (DOS text): line 1 the BBS type\n"
    "               (GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV, DOOR32), line 2 the\n"
    "               directory of the drop file and of NWORK, lines 3-4 free text,\n"
    "               line 5 the locked port speed (0 for none)\n"
    "  /L           local logon: no drop file is read, the door asks for a name\n"
    "  IRQ          a nonstandard IRQ, 0-15, for the caller's COM port (0: its\n"
    "               standard IRQ; 2 is IRQ 9)\n"
    "  list         the running door sessions of this user: process id, caller,\n"
    "               BBS type, line, time on, time left, idle, character set\n"
    "  attach [PID] the screen of a running door (the only one, or process PID)\n"
    "               on this terminal, and this keyboard as its sysop's keyboard;\n"
    "               Ctrl-] detaches and leaves the door running\n"
    "  --help, -h   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "QUORVANE.MNU, the language menu, is read from the current directory.\n"
    "\n"
    "Environment:\n"
    "  QUORVANE_COM1 .. QUORVANE_COM4\n"
    "               the line behind COM1..COM4: a device path or tty:PATH, stdio,\n"
    "               fd:N, tcp:HOST:PORT or tcp-listen:HOST:PORT; unset, COMn is\n"
    "               /dev/ttyS(n-1). Options after the line, comma-separated, in\n"
    "               any case: ,telnet (not on a device) and one character set of\n"
    "               the caller, ,utf8 (UTF-8 too), ,cp437 or ,auto\n"
    "  QUORVANE_CHARSET\n"
    "               the caller's character set on lines that name none: utf8,\n"
    "               cp437 (the default) or auto\n"
    "  QUORVANE_DRIVE_A .. QUORVANE_DRIVE_Z\n"
    "               the directory a DOS drive letter stands for (default /)\n"
    "  QUORVANE_NODE\n"
    "               the node whose DORINFOn.DEF to read (1..36), where one\n"
    "               directory holds several\n"
    "  QUORVANE_CONSOLE_DIR\n"
    "               the directory of the doors' console sockets (default\n"
    "               $XDG_RUNTIME_DIR/quorvane, else /tmp/quorvane-UID)\n"
    "  QUORVANE_CONSOLE=off\n"
    "               the door opens no console socket: list and attach do not see it\n"
    "  QUORVANE_RECORD\n"
    "               a directory: each session with a caller is recorded there as\n"
    "               DATE-PID-CALLER.cast, for asciinema play\n"
    "  QUORVANE_RECORD_INPUT=1\n"
    "               the recordings hold what the caller typed as well\n"
    "  COMSPEC, SHELL\n"
    "               the sysop's shell for Alt+D (neither set: /bin/sh)\n"
    "\n"
    "Sysop keys: F6 take and F7 give 5 minutes, F9 end the door, F10 chat\n"
    "(Esc ends it), Home key help on the status rows, Alt+D shell.\n"
    "\n"
    "Exit status: 0 at every end of a session, start-up errors included;\n"
    "1 a fatal error of the language selector; 100, 101 or a DOS error code\n"
    "for a failed read, write or close.\n"
    "\n"
    "More: man quorvane\n";

}  // namespace

// Fixes the stream to stdout and leaves the scan to the overload below, so both forms give the
// same result.
bool HandleInformationalOption(int argc, char** argv, int& exitCode) {
  return HandleInformationalOption(argc, argv, exitCode, stdout);
}

// `out` stays the caller's: it is flushed here but not closed. Without a match exitCode keeps the
// value it came with, so it tells something only after a true result.
bool HandleInformationalOption(int argc, char** argv, int& exitCode, std::FILE* out) {
  // Starts at 1 because argv[0] is by convention the program's name. For "quorvane door.cfg
  // --version --help", index 1 matches nothing, index 2 prints the version, and --help is not
  // looked at.
  for (int i = 1; i < argc; ++i) {
    // -h is what a sysop tries first; no configuration file is named "-h".
    const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
    // Whole arguments are compared, case included, so "--Version" or "--version=1" is passed over.
    const bool version = std::strcmp(argv[i], "--version") == 0;
    if (!help && !version) continue;
    if (help) {
      // fputs may only fill the stream's buffer, so its result is not checked here; a failed write
      // shows at the flush below.
      std::fputs(kHelpText, out);
    } else {
      // kVersionText is split into two adjacent literals because a hex escape takes in every hex
      // digit that follows it: joined, the final 5 would belong to \x9F. The text has no newline
      // of its own, so one is added after it.
      std::fputs(kVersionText, out);
      std::fputc('\n', out);
    }
    // A help text lost on a full disk or a closed pipe is not a success.
    exitCode = (std::fflush(out) == 0 && !std::ferror(out)) ? 0 : 1;
    // True even when the writing failed: the option was recognised, and the failure travels in
    // exitCode alone.
    return true;
  }
  return false;
}

}  // namespace quorvane::host
