/*
 * Opens a master and slave pair and plays the sysop on the master. Output is gathered in one
 * buffer by ReadSome, which both WaitForOutput and TakeOutput use; nothing is read between those
 * calls. The slave stays open here for the object's whole life, so reads on the master do not fail
 * once the door closes its own descriptor.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quorvane::testing {

PseudoTerminal::PseudoTerminal(int columns, int rows) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  // On failure slave_ stays -1, which a test can check through slave().
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  Resize(columns, rows);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PseudoTerminal::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PseudoTerminal::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop goes on with the rest.
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// False covers a timeout, an interrupted poll and a failed read alike.
bool PseudoTerminal::ReadSome(int timeoutMillis) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMillis) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof(buffer));
  if (n <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool PseudoTerminal::WaitForOutput(std::string_view text) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Text already in the buffer matches at once, even if it came before the call; TakeOutput first
  // makes the wait look at new output only.
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    ReadSome(100);
  }
  return true;
}

std::string PseudoTerminal::TakeOutput() {
  while (ReadSome(0)) {
  }
  std::string taken;
  taken.swap(output_);
  return taken;
}

}  // namespace quorvane::testing
