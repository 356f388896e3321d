#include "host/linux/process/viewer_shell.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/linux/write_all.h"

namespace quorvane::host {
namespace {

winsize WindowOf(console_protocol::TerminalSize size) {
  winsize window{};
  window.ws_col = size.columns;
  window.ws_row = size.rows;
  return window;
}

}  // namespace

ViewerShell::~ViewerShell() {
  CloseSlave();
  CloseMaster();
}

bool ViewerShell::Open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return false;
  char name[64];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof(name)) != 0) {
    CloseMaster();
    return false;
  }
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    CloseMaster();
    return false;
  }
  const int flags = fcntl(master_, F_GETFL);
  // Relay() reads until nothing is left and Input() writes until nothing is taken; without
  // O_NONBLOCK either loop could block its caller.
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  const winsize window = WindowOf(endpoint_.ShellSize());
  ioctl(master_, TIOCSWINSZ, &window);
  return true;
}

void ViewerShell::CloseSlave() {
  if (slave_ >= 0) close(slave_);
  // The -1 makes a second call harmless, so the destructor can follow an explicit close.
  slave_ = -1;
}

void ViewerShell::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

int ViewerShell::OutputDescriptor() const {
  if (master_ < 0 || masterDone_ || endpoint_.ShellRoom() == 0) return -1;
  return master_;
}

void ViewerShell::Tell(const char* text) {
  told_ = text;
  Relay();
}

void ViewerShell::Relay() {
  if (told_) {
    const std::span<const uint8_t> line(reinterpret_cast<const uint8_t*>(told_),
                                        std::strlen(told_));
    if (endpoint_.ShellRoom() < line.size()) return;
    endpoint_.SendShellOutput(line);
    told_ = nullptr;
  }
  uint8_t bytes[console_protocol::kMaxPayload];
  while (master_ >= 0 && !masterDone_) {
    const std::size_t room = std::min(endpoint_.ShellRoom(), sizeof(bytes));
    if (room == 0) return;
    const ssize_t got = read(master_, bytes, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      masterDone_ = true;  // EIO: the shell and everything it started have let go
      return;
    }
    endpoint_.SendShellOutput(std::span(bytes, static_cast<std::size_t>(got)));
  }
}

void ViewerShell::Input(std::span<const uint8_t> bytes) {
  if (master_ >= 0) WriteAll(master_, bytes.data(), bytes.size());
}

void ViewerShell::Resize(console_protocol::TerminalSize size) {
  if (master_ < 0) return;
  const winsize window = WindowOf(size);
  ioctl(master_, TIOCSWINSZ, &window);  // the shell's foreground gets SIGWINCH
}

void ViewerShell::ViewerGone() {
  viewerGone_ = true;
  // Closing the master hangs the terminal up: SIGHUP to the shell's session.
  CloseMaster();
}

}  // namespace quorvane::host
