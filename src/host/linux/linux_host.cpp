/*
 * Finds a terminal for the sysop's screen, connects the host's parts to one another and keeps the
 * caller lines in step with the waiter. The constructor opens the terminal before it starts the
 * console, fills the Host bundle with pointers to this object's own members, and last hands the
 * inherited-line factory its options. AttachLine changes the slot in host_.lines and the waiter's
 * list together. When no terminal can be used the constructor still completes, and the door runs
 * headless.
 */
#include "host/linux/linux_host.h"

#include <fcntl.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/linux/terminal/standard_error.h"
#include "host/linux/terminal/terminal_rescue.h"

namespace quorvane::host {
bool IsControllingTerminal(int fd) {
  // A descriptor opened through /dev/tty reports the device number of /dev/tty
  // itself, so comparing device numbers cannot tell; the terminal knows its session.
  return isatty(fd) == 1 && tcgetsid(fd) != -1;
}

bool CallerLineOnStdio(const Environment& environment) {
  for (int com = 1; com <= 4; ++com) {
    char name[] = "QUORVANE_COM0";
    // The digit is the last character before the terminating NUL: the array holds 14 bytes, so
    // index 12 turns COM0 into COM1 to COM4.
    name[sizeof(name) - 2] = static_cast<char>('0' + com);
    const char* value = environment.Get(name);
    if (!value) continue;
    const char* comma = std::strchr(value, ',');
    // Only the text before the first comma is compared, and its length has to match as well:
    // "STDIO,x" counts, while "stdio2" has length 6 and does not.
    const std::size_t length = comma ? static_cast<std::size_t>(comma - value) : std::strlen(value);
    if (length == 5 && strncasecmp(value, "stdio", 5) == 0) return true;
  }
  return false;
}

LinuxHost::LinuxHost() {
  terminal_rescue::InstallLastResorts();
  OpenTerminal();
  waiter_.SetTerminal(&terminal_);
  console_.Start();
  waiter_.SetConsole(&console_);
  launcher_.SetConsole(&console_);
  host_.clock = &clock_;
  host_.waiter = &waiter_;
  host_.terminal = &consoleTerminal_;
  host_.console = &console_;
  host_.launcher = &launcher_;
  host_.environment = &environment_;
  host_.lineFactory = this;
  host_.stopRequested = signals_.stopFlag();
  waiter_.SetRecorder(&recorder_);
  // lineOptions() copies host_.stopRequested, so this has to follow that assignment; any earlier,
  // inherited lines would miss the stop flag.
  inherited_.SetOptions(lineOptions());
}

LineOptions LinuxHost::lineOptions() {
  LineOptions options;
  options.stopRequested = host_.stopRequested;
  options.charset = environment_.Get("QUORVANE_CHARSET");
  options.reporter = &terminal_;
  options.whileWaiting = &consoleWhileWaiting_;
  for (int com = 1; com <= 4; ++com) options.taps[com - 1] = recorder_.TapFor(com);
  return options;
}

LinuxHost::~LinuxHost() {
  Close();
}

void LinuxHost::OpenTerminal() {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  if (CallerLineOnStdio(environment_)) {
    controllingTerminal_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controllingTerminal_ < 0) return;
    // Given up when standard input or output is itself the controlling terminal: the caller's line
    // and the sysop's screen would otherwise share one device.
    if (!isatty(controllingTerminal_) || IsControllingTerminal(STDIN_FILENO) ||
        IsControllingTerminal(STDOUT_FILENO)) {
      close(controllingTerminal_);
      controllingTerminal_ = -1;
      return;
    }
    input = output = controllingTerminal_;
  } else if (!isatty(input) || !isatty(output)) {
    return;
  }
  if (terminal_.Open(input, output)) return;
  // Another door's screen takes no line of this one's in the middle of it.
  const bool quiet = terminal_.refusal() == NcursesTerminal::Refusal::kInUse &&
                     standard_error::SameTerminal(STDERR_FILENO, output);
  // Closed only after SameTerminal has looked at `output`, which may be this very descriptor.
  if (controllingTerminal_ >= 0) close(controllingTerminal_);
  controllingTerminal_ = -1;
  if (quiet) return;
  char line[200];
  if (terminal_.refusal() == NcursesTerminal::Refusal::kCannotDrive) {
    const char* type = environment_.Get("TERM");
    std::snprintf(line, sizeof(line),
                  "quorvane: cannot drive the terminal (TERM=%s); running headless, without a "
                  "local screen",
                  type ? type : "");
  } else {
    // The door is not the terminal's foreground, or another door draws there.
    std::snprintf(line, sizeof(line),
                  "quorvane: %s; running headless (quorvane attach %d shows the screen)",
                  NcursesTerminal::Describe(terminal_.refusal()), static_cast<int>(getpid()));
  }
  standard_error::WriteLine(line);
}

void LinuxHost::AttachLine(int com, SerialLine* line) {
  if (com < 1 || com > 4) return;
  SerialLine*& slot = host_.lines[com - 1];
  // The old line leaves the waiter before the slot is overwritten, or the waiter would go on
  // watching a line the PC no longer has.
  if (slot) waiter_.RemoveLine(slot);
  slot = line;
  if (line) waiter_.AddLine(line);
}

SerialLine* LinuxHost::OpenInheritedDescriptor(int com, int descriptor, bool telnet) {
  // The handed-over line takes the port's place everywhere, the console's
  // description of the caller included.
  SerialLine* line = inherited_.OpenInheritedDescriptor(com, descriptor, telnet);
  // On failure the port keeps the line it had.
  if (line) AttachLine(com, line);
  return line;
}

void LinuxHost::Close() {
  console_.Stop();
  terminal_.Close();
  if (controllingTerminal_ >= 0) close(controllingTerminal_);
  // With -1 here a second Close, such as the destructor's after an explicit one, cannot close a
  // number that meanwhile belongs to another file.
  controllingTerminal_ = -1;
}

}  // namespace quorvane::host
