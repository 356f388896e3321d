/*
 * Keystrokes pass through a ring whose indexes wrap from 15 to 0; a full ring refuses new ones.
 */
#include "pc/keyboard_buffer.h"

namespace quorvane::pc {

bool KeyboardBuffer::Push(host::Keystroke key) {
  if (Full()) return false;
  slots_[tail_] = key;
  tail_ = (tail_ + 1) % kSlots;
  return true;
}

host::Keystroke KeyboardBuffer::Pop() {
  if (Empty()) return {};
  const host::Keystroke key = slots_[head_];
  head_ = (head_ + 1) % kSlots;
  return key;
}

}  // namespace quorvane::pc
