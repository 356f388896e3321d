/*
 * Routes port reads and writes to the mapped device, by table below 400h and by range search
 * above. Serial ports have a second table that callers use to bypass In and Out. Attaching a trace
 * empties that table, so these accesses are recorded too.
 */
#include "pc/io_bus.h"

namespace quorvane::pc {

void IoBus::Map(uint16_t firstPort, uint16_t count, IoDevice* device) {
  if (rangeCount_ == kMaxRanges) return;
  ranges_[rangeCount_++] = {firstPort, count, device};
  // The 32-bit counter keeps a range ending at FFFFh from wrapping to port 0. Where ranges
  // overlap, the first one mapped keeps the port.
  for (uint32_t port = firstPort; port < uint32_t{firstPort} + count && port < kDirectPorts; ++port)
    if (!direct_[port]) direct_[port] = device;
}

void IoBus::MapSerial(uint16_t basePort, UartBridge* uart) {
  if (basePort % kSerialPorts != 0 || basePort >= kDirectPorts) return;
  if (mappedSerialCount_ == kMaxSerial) return;
  mappedSerial_[mappedSerialCount_++] = {basePort, uart};
  if (!trace_) serial_[basePort / kSerialPorts] = uart;
}

void IoBus::SetTrace(std::vector<PortAccess>* trace) {
  trace_ = trace;
  for (int i = 0; i < mappedSerialCount_; ++i) {
    const SerialBlock& block = mappedSerial_[i];
    serial_[block.basePort / kSerialPorts] = trace ? nullptr : block.uart;
  }
}

IoDevice* IoBus::Find(uint16_t port) const {
  if (port < kDirectPorts) return direct_[port];
  for (int i = 0; i < rangeCount_; ++i) {
    const Range& range = ranges_[i];
    if (port >= range.first && port - range.first < range.count) return range.device;
  }
  return nullptr;
}

uint8_t IoBus::In(uint16_t port) {
  IoDevice* device = Find(port);
  const uint8_t value = device ? device->In(port) : 0xFF;
  if (trace_) Record({false, port, value});
  return value;
}

void IoBus::Out(uint16_t port, uint8_t value) {
  // Recorded before the device acts, so any access the device makes in turn follows it in the
  // trace.
  if (trace_) Record({true, port, value});
  if (IoDevice* device = Find(port)) device->Out(port, value);
}

// Out of line, so an access without a trace stays a few instructions.
void IoBus::Record(const PortAccess& access) {
  trace_->push_back(access);
}

}  // namespace quorvane::pc
