#include "pc/io_bus.h"

namespace quorvane::pc {

void IoBus::Map(uint16_t firstPort, uint16_t count, IoDevice* device) {
  if (rangeCount_ < kMaxRanges) ranges_[rangeCount_++] = {firstPort, count, device};
}

IoDevice* IoBus::Find(uint16_t port) const {
  for (int i = 0; i < rangeCount_; ++i) {
    const Range& range = ranges_[i];
    if (port >= range.first && port - range.first < range.count) return range.device;
  }
  return nullptr;
}

uint8_t IoBus::In(uint16_t port) {
  IoDevice* device = Find(port);
  const uint8_t value = device ? device->In(port) : 0xFF;
  if (trace_) trace_->push_back({false, port, value});
  return value;
}

void IoBus::Out(uint16_t port, uint8_t value) {
  if (trace_) trace_->push_back({true, port, value});
  if (IoDevice* device = Find(port)) device->Out(port, value);
}

}  // namespace quorvane::pc
