#pragma once
// What a caller's line lets a recording of the session hear: that the line
// came up, the door's bytes as the caller was sent them and the caller's as
// the UART got them, both in code page 437, with telnet, the character-set
// probe and the caller's character set already out of the way.

#include <cstddef>
#include <cstdint>

namespace quorvane::host {

class LineTap {
 public:
  virtual ~LineTap() = default;
  virtual void LineUp() = 0;
  virtual void ToCaller(const uint8_t* bytes, std::size_t count) = 0;
  virtual void FromCaller(const uint8_t* bytes, std::size_t count) = 0;
};

}  // namespace quorvane::host
