/*
 * Loops over write(), advancing by what each call took; a length of 0 succeeds without a single
 * call.
 */
#include "host/linux/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace quorvane::host {

bool WriteAll(int fd, const void* bytes, std::size_t length) {
  const char* rest = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t n = write(fd, rest, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quorvane::host
