#include "pc/cga.h"

namespace quorvane::pc {

uint8_t Cga::In(uint16_t port) {
  if (port != kStatusPort) return 0xFF;
  inRetrace_ = !inRetrace_;
  // Bit 0 (display enable off) goes with retrace; bits 4-7 read as ones.
  return static_cast<uint8_t>(0xF0 | (inRetrace_ ? kVerticalRetrace | 0x01 : 0));
}

void Cga::Out(uint16_t port, uint8_t value) {
  if (port == kModePort) mode_ = value;
}

}  // namespace quorvane::pc
