#pragma once
// The sysop's chat with the caller: split screen when the caller's terminal
// takes ANSI, one running text otherwise; ESC at the local keyboard ends it.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

class Door;

class Chat {
 public:
  explicit Chat(Door& door) : door_(door) {}

  void SysopChat();
  bool DetectAnsi();
  int16_t WaitRemoteByte(uint16_t seconds);

 private:
  Door& door_;
};

}  // namespace quorvane
