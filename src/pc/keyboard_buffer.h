#pragma once
// The BIOS type-ahead buffer: 16 slots, of which 15 hold keystrokes (ASCII
// code and scan code), as on the PC.

#include <cstdint>

#include "host/sysop_terminal.h"

namespace quorvane::pc {

class KeyboardBuffer {
 public:
  static constexpr int kSlots = 16;

  bool Empty() const { return head_ == tail_; }
  bool Full() const { return (tail_ + 1) % kSlots == head_; }
  bool Push(host::Keystroke key);
  // The oldest keystroke without taking it; only valid when not empty.
  host::Keystroke Peek() const { return slots_[head_]; }
  host::Keystroke Pop();

 private:
  host::Keystroke slots_[kSlots] = {};
  int head_ = 0;
  int tail_ = 0;
};

}  // namespace quorvane::pc
