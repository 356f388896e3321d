#include "host/linux/terminal/standard_error.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "host/linux/terminal/terminal_claim.h"
#include "host/linux/write_all.h"

namespace quorvane::host::standard_error {

bool SameTerminal(int fd, int otherFd) {
  if (fd < 0 || otherFd < 0 || isatty(fd) != 1 || isatty(otherFd) != 1) return false;
  struct stat a {};
  struct stat b {};
  if (fstat(fd, &a) == 0 && fstat(otherFd, &b) == 0 && a.st_rdev == b.st_rdev) return true;
  // Through /dev/tty the device number is not the terminal's own, but the
  // terminal answers for its session only on the controlling terminal: two
  // descriptors that both answer are the one controlling terminal.
  return tcgetsid(fd) != -1 && tcgetsid(otherFd) != -1;
}

bool IsTerminal(int terminalFd) {
  return SameTerminal(STDERR_FILENO, terminalFd);
}

void WriteLine(const char* utf8Line) {
  // A line longer than this is cut, at a character's start: the door's
  // lines are short.
  char line[1024];
  std::size_t length = 0;
  const char* c = utf8Line;
  for (; *c && length < sizeof(line) - 1; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    line[length++] = byte < 0x20 || byte == 0x7F ? '?' : *c;
  }
  if (*c) {
    while (length > 0 && (static_cast<unsigned char>(*c) & 0xC0) == 0x80) {
      --c;
      --length;
    }
  }
  line[length++] = '\n';
  // A terminal there may be one nobody reads: through a descriptor of the
  // door's own, non-blocking, a line it cannot take now is dropped instead.
  static const int terminal = terminal_claim::OpenOwnDescriptor(STDERR_FILENO);
  WriteAll(terminal >= 0 ? terminal : STDERR_FILENO, line, length);
}

}  // namespace quorvane::host::standard_error
