#include "serial/serial_driver.h"

#include "pc/pc.h"

namespace quorvane {
namespace {

// UART registers, as offsets from uartBase.
constexpr uint16_t kRbr = 0;  // RBR read, THR write; DLL with DLAB
constexpr uint16_t kThr = 0;
constexpr uint16_t kDll = 0;
constexpr uint16_t kIer = 1;  // DLM with DLAB
constexpr uint16_t kDlm = 1;
constexpr uint16_t kIir = 2;  // IIR read, FCR write
constexpr uint16_t kFcr = 2;
constexpr uint16_t kLcr = 3;
constexpr uint16_t kMcr = 4;
constexpr uint16_t kLsr = 5;
constexpr uint16_t kMsr = 6;

constexpr uint8_t kIerReceivedData = 0x01;
constexpr uint8_t kIirIdentification = 0x07;
constexpr uint8_t kIirReceivedData = 0x04;  // also the FIFO's character time-out, 0Ch
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTransmitterIdle = 0x40;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDcd = 0x80;

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

constexpr int16_t kCascadeIrq = 2;
constexpr int16_t kIrqOfBusLine2 = 9;
constexpr uint16_t kMasterPic = 0x20;
constexpr uint16_t kSlavePic = 0xA0;
constexpr uint8_t kEndOfInterrupt = 0x20;

struct StandardPort {
  uint16_t uartBase;
  uint8_t irqVector;
  uint16_t irqMask;
};
// COM1..COM4 on their usual IRQs 4, 3, 4, 3 at the master controller.
constexpr StandardPort kStandardPorts[4] = {
    {0x3F8, 0x0C, 0x10}, {0x2F8, 0x0B, 0x08}, {0x3E8, 0x0C, 0x10}, {0x2E8, 0x0B, 0x08}};

// One budget of ticks for every wait of one byte, counted as changes of the
// low word of the BIOS tick count (the port polls in the waits keep it
// running).
template <class Machine>
class TickBudget {
 public:
  explicit TickBudget(Machine& pc) : pc_(pc), remembered_(pc.TickWord()) {}
  // False once the budget is spent.
  bool Spend() {
    const uint16_t now = pc_.TickWord();
    if (now != remembered_) {
      remembered_ = now;
      --left_;
    }
    return left_ > 0;
  }

 private:
  Machine& pc_;
  uint16_t remembered_;
  int left_ = SerialDriver::kSendBudgetTicks;
};

}  // namespace

SerialDriver::SerialDriver(pc::Pc& pc) : pc_(pc) {}

void SerialDriver::OpenPort(int16_t port, int16_t irqOverride) {
  if (port_.isOpen || port < 1 || port > 4) return;
  // IRQ 2 is the master's cascade input: on an AT the bus's IRQ 2 line reaches
  // the slave's input 1, IRQ 9.
  const int16_t irq = irqOverride == kCascadeIrq ? kIrqOfBusLine2 : irqOverride;
  port_.onSlavePic = irq > 7;
  port_.picPort = port_.onSlavePic ? kSlavePic : kMasterPic;
  const StandardPort& standard = kStandardPorts[port - 1];
  port_.uartBase = standard.uartBase;
  if (irq == 0) {
    port_.irqVector = standard.irqVector;
    port_.irqMask = standard.irqMask;
  } else if (irq <= 7) {
    port_.irqVector = static_cast<uint8_t>(irq + 0x08);
    port_.irqMask = static_cast<uint16_t>(1u << irq);
  } else {
    port_.irqVector = static_cast<uint8_t>(irq + 0x68);
    port_.irqMask = static_cast<uint16_t>(1u << (irq - 8));
  }
  pc_.In(port_.uartBase + kRbr);
  pc_.In(port_.uartBase + kIir);

  pc_.DisableInterrupts();
  port_.savedVector = pc_.GetVector(port_.irqVector);
  pc_.SetVector(port_.irqVector, pc_.RegisterHandler(&SerialDriver::InterruptEntry, this));
  port_.rxHead = 0;
  port_.rxTail = 0;
  const uint16_t mcr = port_.uartBase + kMcr;
  pc_.Out(mcr, pc_.In(mcr) | kMcrOut2 | kMcrDtr | kMcrRts);
  pc_.Out(port_.uartBase + kIer, kIerReceivedData);
  const uint16_t mask = port_.picPort + 1;
  pc_.Out(mask, pc_.In(mask) & static_cast<uint8_t>(~port_.irqMask));
  pc_.EnableInterrupts();

  SetFifoTrigger(14);
  port_.isOpen = true;
}

void SerialDriver::ClosePort() {
  if (!port_.isOpen) return;
  port_.isOpen = false;
  // Turning the FIFO off clears it: the bytes it still holds go out first,
  // for as long as a byte may wait.
  TickBudget budget(pc_);
  while (!(pc_.In(port_.uartBase + kLsr) & kLsrTransmitterIdle) && budget.Spend()) {
  }
  SetFifoTrigger(0);

  pc_.DisableInterrupts();
  const uint16_t mask = port_.picPort + 1;
  pc_.Out(mask, pc_.In(mask) | static_cast<uint8_t>(port_.irqMask));
  pc_.Out(port_.uartBase + kIer, 0x00);
  const uint16_t mcr = port_.uartBase + kMcr;
  pc_.Out(mcr, pc_.In(mcr) & static_cast<uint8_t>(~kMcrOut2));
  pc_.SetVector(port_.irqVector, port_.savedVector);
  pc_.EnableInterrupts();

  pc_.Out(mcr, pc_.In(mcr) & static_cast<uint8_t>(~kMcrRts));  // DTR stays up
}

void SerialDriver::SetFifoTrigger(int16_t level) {
  uint8_t fcr = 0x00;
  switch (level) {
    case 1:
      fcr = 0x01;
      break;
    case 4:
      fcr = 0x41;
      break;
    case 8:
      fcr = 0x81;
      break;
    case 14:
      fcr = 0xC1;
      break;
    default:
      break;
  }
  pc_.Out(port_.uartBase + kFcr, fcr);
}

void SerialDriver::SetBaudRate(int32_t speed) {
  if (speed == 0) return;
  const uint16_t divisor = static_cast<uint16_t>(115200 / speed);
  pc_.DisableInterrupts();
  const uint16_t lcr = port_.uartBase + kLcr;
  const uint8_t saved = pc_.In(lcr);
  pc_.Out(lcr, saved | kLcrDlab);
  pc_.Out(port_.uartBase + kDll, static_cast<uint8_t>(divisor));
  pc_.Out(port_.uartBase + kDlm, static_cast<uint8_t>(divisor >> 8));
  pc_.Out(lcr, saved);
  pc_.EnableInterrupts();
}

void SerialDriver::SetLineFormat(int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2)
    return;
  uint8_t value = static_cast<uint8_t>(dataBits - 5);
  if (stopBits != 1) value |= 0x04;
  if (parity == 2) value |= 0x08;  // odd
  if (parity == 1) value |= 0x18;  // even
  pc_.DisableInterrupts();
  pc_.Out(port_.uartBase + kLcr, value);
  pc_.EnableInterrupts();
}

void SerialDriver::ConfigurePort(int32_t speed, int16_t dataBits, int16_t parity,
                                 int16_t stopBits) {
  if (!port_.isOpen) return;
  SetBaudRate(speed);
  SetLineFormat(dataBits, parity, stopBits);
}

bool SerialDriver::ByteWaiting() const {
  return port_.rxHead != port_.rxTail;
}

bool SerialDriver::CarrierDetected() {
  if (!port_.isOpen) return true;
  return (pc_.In(port_.uartBase + kMsr) & kMsrDcd) == kMsrDcd;
}

uint16_t SerialDriver::ReadRemoteByte() {
  if (port_.rxHead == port_.rxTail) return 0xFFFF;
  const uint8_t b = port_.rxRing[port_.rxHead];
  port_.rxHead = static_cast<uint16_t>(port_.rxHead + 1 == kRingSize ? 0 : port_.rxHead + 1);
  return b;
}

template <class Machine>
void SerialDriver::Send(Machine& pc, uint16_t base, Flow flow, uint8_t b) {
  // One budget for the CTS wait, the XOFF hold and the transmitter wait.
  TickBudget budget(pc);
  pc.Out(base + kMcr, pc.In(base + kMcr) | kMcrDtr | kMcrRts | kMcrOut2);
  // Each wait polls again only once its first look found it must: the loops
  // stay off the way of a byte that needs no wait.
  if (flow.cts && !(pc.In(base + kMsr) & kMsrCts)) [[unlikely]] {
    do {
      if (!budget.Spend()) return;
    } while (!(pc.In(base + kMsr) & kMsrCts));
  }
  if (flow.xonXoff && port_.xoffHeld) [[unlikely]] {
    // The handler's next byte or the carrier ends the hold; a spent budget
    // sends the byte all the same, so a caller's Ctrl-S never stops the door.
    while (port_.xoffHeld && (pc.In(base + kMsr) & kMsrDcd) && budget.Spend()) {
    }
  }
  if (!(pc.In(base + kLsr) & kLsrThrEmpty)) [[unlikely]] {
    do {
      if (!budget.Spend()) return;
    } while (!(pc.In(base + kLsr) & kLsrThrEmpty));
  }
  pc.DisableInterrupts();
  pc.Out(base + kThr, b);
  pc.EnableInterrupts();
}

void SerialDriver::SendByte(uint8_t b) {
  SendBytes(&b, 1);
}

void SerialDriver::SendBytes(const uint8_t* bytes, int count) {
  // The port and its flow control stay the same for the whole run: only
  // OpenPort, ClosePort and the door's set-up change them, never a byte's
  // wait. Every UART base is a multiple of 8 (kStandardPorts).
  if (!port_.isOpen) return;
  const uint16_t base = port_.uartBase & 0xFFF8;
  const Flow flow{port_.ctsFlowControl, port_.xonXoffFlowControl};
  pc_.HoldUart(
      base, [ this, bytes, count, base, flow ](auto& pc) __attribute__((always_inline)) {
        for (int i = 0; i < count; ++i) Send(pc, base, flow, bytes[i]);
      });
}

void SerialDriver::SerialInterrupt() {
  const uint8_t iir = pc_.In(port_.uartBase + kIir);
  if ((iir & kIirIdentification) == kIirReceivedData) {
    do {
      const uint8_t c = pc_.In(port_.uartBase + kRbr);
      if (port_.xonXoffFlowControl && c == kXoff) {
        port_.xoffHeld = true;
      } else if (port_.xonXoffFlowControl && c == kXon) {
        port_.xoffHeld = false;
      } else {
        port_.xoffHeld = false;  // any other byte releases a hold
        const auto next =
            static_cast<uint16_t>(port_.rxTail + 1 == kRingSize ? 0 : port_.rxTail + 1);
        // A full ring keeps the 1023 bytes it has; the new one is lost.
        if (next != port_.rxHead) {
          port_.rxRing[port_.rxTail] = c;
          port_.rxTail = next;
        }
      }
    } while (pc_.In(port_.uartBase + kLsr) & kLsrDataReady);
  }
  if (port_.onSlavePic) pc_.Out(kSlavePic, kEndOfInterrupt);
  pc_.Out(kMasterPic, kEndOfInterrupt);
}

const char* SerialDriver::LineFault() const {
  return port_.isOpen ? pc_.LineFault(port_.uartBase) : nullptr;
}

void SerialDriver::InterruptEntry(void* self) {
  static_cast<SerialDriver*>(self)->SerialInterrupt();
}

}  // namespace quorvane
