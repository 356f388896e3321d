#pragma once
// The UART driver: takes over one COM port for the whole session. Received
// bytes are drained by the interrupt handler into a 1024-byte ring; sending is
// polled one byte at a time with CTS and XON/XOFF flow control and a budget
// counted in BIOS clock ticks, which an XOFF hold draws on as well. ClosePort
// lets the transmitter empty, on the same budget, before the FIFO goes off.

#include <cstdint>

#include "pc/memory.h"

namespace quorvane {

namespace pc {
class Pc;
}  // namespace pc

struct SerialPort {
  bool isOpen = false;
  uint16_t uartBase = 0;
  uint8_t irqVector = 0;
  uint16_t irqMask = 0;
  uint16_t picPort = 0;
  bool onSlavePic = false;
  pc::FarPointer savedVector;
  uint8_t rxRing[1024] = {};
  volatile uint16_t rxHead = 0;  // written only by the main line
  volatile uint16_t rxTail = 0;  // written only by the interrupt handler
  bool ctsFlowControl = true;
  bool xonXoffFlowControl = true;
  volatile bool xoffHeld = false;
};

class SerialDriver {
 public:
  static constexpr int kRingSize = 1024;
  static constexpr int kSendBudgetTicks = 2160;

  explicit SerialDriver(pc::Pc& pc);

  // `irqOverride` is the IRQ the command line names, 0 for the port's own.
  void OpenPort(int16_t port, int16_t irqOverride);
  void ClosePort();
  void ConfigurePort(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits);
  void SetBaudRate(int32_t speed);
  void SetLineFormat(int16_t dataBits, int16_t parity, int16_t stopBits);
  void SetFifoTrigger(int16_t level);
  bool ByteWaiting() const;
  // With the port closed no port is touched and the answer is "carrier
  // present": a session that names no usable port is never cut off for it.
  bool CarrierDetected();
  uint16_t ReadRemoteByte();  // FFFFh when the ring is empty
  void SendByte(uint8_t b);
  // SendByte for each byte in turn.
  void SendBytes(const uint8_t* bytes, int count);
  void SerialInterrupt();
  // Why the machine could not bring up the line behind the open port, for
  // the start-up to report; nullptr when it is up or no port is open.
  const char* LineFault() const;

  const SerialPort& port() const { return port_; }
  SerialPort& port() { return port_; }

 private:
  static void InterruptEntry(void* self);
  // The flow control a run of bytes is sent with.
  struct Flow {
    bool cts;
    bool xonXoff;
  };
  // One byte, inlined into SendBytes' loop: what every byte reads the same
  // way is then read once for the whole run. `pc` is the PC as HoldUart
  // hands it over.
  template <class Machine>
  [[gnu::always_inline]] inline void Send(Machine& pc, uint16_t base, Flow flow, uint8_t b);

  pc::Pc& pc_;
  SerialPort port_;
};

}  // namespace quorvane
