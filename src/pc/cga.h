#pragma once
// The CGA status (3DAh) and mode control (3D8h) registers: enough for
// snow-free screen copies. The vertical-retrace bit of the status register
// alternates on every read; writing the mode register with bit 3 clear turns
// the video signal off, which blanks the sysop's display.

#include <cstdint>

#include "pc/io_bus.h"

namespace quorvane::pc {

class Cga : public IoDevice {
 public:
  static constexpr uint16_t kModePort = 0x3D8;
  static constexpr uint16_t kStatusPort = 0x3DA;
  static constexpr uint8_t kVideoEnable = 0x08;
  static constexpr uint8_t kVerticalRetrace = 0x08;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  bool videoEnabled() const { return (mode_ & kVideoEnable) != 0; }

 private:
  uint8_t mode_ = 0x29;
  bool inRetrace_ = false;
};

}  // namespace quorvane::pc
