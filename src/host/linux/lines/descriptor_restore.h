#pragma once
// Inherited descriptors put back as the door found them: their file status
// flags (the door makes them non-blocking) and, for a terminal, its modes (the
// door makes it raw). Restored by the line that changed them, and on every
// other way out: exit() and the fatal signals, where restoring is
// async-signal-safe.

namespace quorvane::host {

class DescriptorRestore {
 public:
  // Remembers `fd`'s current flags and, when `terminal`, its terminal modes.
  // Returns a slot for Restore(), or -1 when every slot is taken.
  static int Remember(int fd, bool terminal);
  // Puts one descriptor back and forgets it.
  static void Restore(int slot);
  // Puts every remembered descriptor back; safe inside a signal handler.
  static void RestoreAll();
};

}  // namespace quorvane::host
