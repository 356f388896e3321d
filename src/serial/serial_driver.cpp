#include "serial/serial_driver.h"

#include "door/door_session.h"
#include "pc/pc.h"

namespace quorvane {

// Placeholder until the UART driver lands: every session is local.
SerialDriver::SerialDriver(pc::Pc& pc, const DoorSession& session) : pc_(pc), session_(session) {}

void SerialDriver::OpenPort(int16_t) {}
void SerialDriver::ClosePort() {}
void SerialDriver::ConfigurePort(int32_t, int16_t, int16_t, int16_t) {}
void SerialDriver::SetBaudRate(int32_t) {}
void SerialDriver::SetLineFormat(int16_t, int16_t, int16_t) {}
void SerialDriver::SetFifoTrigger(int16_t) {}
bool SerialDriver::ByteWaiting() const { return port_.rxHead != port_.rxTail; }
bool SerialDriver::CarrierDetected() { return true; }
uint16_t SerialDriver::ReadRemoteByte() {
  if (port_.rxHead == port_.rxTail) return 0xFFFF;
  const uint8_t b = port_.rxRing[port_.rxHead];
  port_.rxHead = static_cast<uint16_t>((port_.rxHead + 1) % kRingSize);
  return b;
}
void SerialDriver::SendByte(uint8_t) {}
void SerialDriver::SerialInterrupt() {}
void SerialDriver::InterruptEntry(void* self) { static_cast<SerialDriver*>(self)->SerialInterrupt(); }

}  // namespace quorvane
