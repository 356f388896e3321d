#include "host/linux/lines/descriptor_restore.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace quorvane::host {
namespace {

struct Saved {
  volatile bool used = false;
  int fd = -1;
  int flags = 0;
  bool terminal = false;
  termios modes{};
};

constexpr int kSlots = 8;
Saved saved[kSlots];
bool hooksInstalled = false;

// Signals that end the program without its exit handler.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL, SIGABRT,
                                 SIGINT,  SIGQUIT, SIGTERM, SIGHUP};

void PutBack(const Saved& entry) {
  if (entry.terminal) tcsetattr(entry.fd, TCSANOW, &entry.modes);
  fcntl(entry.fd, F_SETFL, entry.flags);
}

void OnFatalSignal(int signal) {
  DescriptorRestore::RestoreAll();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void InstallHooks() {
  if (hooksInstalled) return;
  hooksInstalled = true;
  std::atexit(&DescriptorRestore::RestoreAll);
  // Only where nothing else handles the signal: a stop handler of the
  // program's own stays in charge and ends through the normal way out.
  for (const int signal : kFatalSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int DescriptorRestore::Remember(int fd, bool terminal) {
  for (int slot = 0; slot < kSlots; ++slot) {
    Saved& entry = saved[slot];
    if (entry.used) continue;
    entry.fd = fd;
    entry.flags = fcntl(fd, F_GETFL);
    entry.terminal = terminal && tcgetattr(fd, &entry.modes) == 0;
    if (entry.flags < 0) return -1;
    entry.used = true;
    InstallHooks();
    return slot;
  }
  return -1;
}

void DescriptorRestore::Restore(int slot) {
  if (slot < 0 || slot >= kSlots || !saved[slot].used) return;
  PutBack(saved[slot]);
  saved[slot].used = false;
}

void DescriptorRestore::RestoreAll() {
  // Newest first, so a description remembered twice ends as it was first found.
  for (int slot = kSlots - 1; slot >= 0; --slot) {
    if (!saved[slot].used) continue;
    PutBack(saved[slot]);
    saved[slot].used = false;
  }
}

}  // namespace quorvane::host
