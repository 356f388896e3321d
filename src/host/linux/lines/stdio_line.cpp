/*
 * Duplicates both descriptors to numbers from 3 up, hands the copies to StreamLine and then makes
 * raw whichever of them are terminals.
 */
#include "host/linux/lines/stdio_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvane::host {

bool StdioLine::OpenDescriptors(std::string& error) {
  const int input = fcntl(inputFd_, F_DUPFD_CLOEXEC, 3);
  if (input < 0) {
    error = std::string("standard input is not open: ") + std::strerror(errno);
    return false;
  }
  const int output = fcntl(outputFd_, F_DUPFD_CLOEXEC, 3);
  if (output < 0) {
    error = std::string("standard output is not open: ") + std::strerror(errno);
    close(input);
    return false;
  }
  // Comes before MakeRaw, so the modes remembered for restoring are those found.
  UseDescriptors(input, output, true);
  if (isatty(input)) MakeRaw(input);
  if (isatty(output)) MakeRaw(output);
  return true;
}

}  // namespace quorvane::host
