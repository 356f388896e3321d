#pragma once
// The whole emulated PC board: the CPU-side services and the devices on the
// bus, wired to a host.

#include "host/host.h"
#include "pc/cga.h"
#include "pc/pc.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"
#include "pc/uart_bridge.h"

namespace quorvane::pc {

class Machine : private Board {
 public:
  static constexpr int kSerialPorts = 4;
  // COM1..COM4 and the IRQ each card is jumpered to.
  static constexpr uint16_t kSerialBase[kSerialPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr int kSerialIrq[kSerialPorts] = {4, 3, 4, 3};

  explicit Machine(const host::Host& host);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Pc& pc() { return pc_; }
  Cga& cga() { return cga_; }
  PicPair& pics() { return pics_; }
  // COM1..COM4 as 0..3.
  Uart16550& uart(int index) { return cards_[index].uart; }
  UartBridge& bridge(int index) { return cards_[index].bridge; }
  // Re-jumpers a serial card onto another IRQ (1..15), for a door told to use
  // a nonstandard one.
  void SetSerialIrqOf(int index, int irq);

 private:
  class CgaPort : public IoDevice {
   public:
    CgaPort(Machine& machine) : machine_(machine) {}
    uint8_t In(uint16_t port) override { return machine_.cga_.In(port); }
    void Out(uint16_t port, uint8_t value) override {
      machine_.cga_.Out(port, value);
      machine_.pc_.SetVideoEnabled(machine_.cga_.videoEnabled());
    }

   private:
    Machine& machine_;
  };

  struct SerialCard {
    Machine* machine = nullptr;
    int irq = 0;
    Uart16550 uart;
    UartBridge bridge;
  };
  static void OnSerialInterrupt(void* card, bool level);
  // --- Board (COM numbers 1..4) ---
  void AttachLine(int com, host::SerialLine* line) override;
  void SetSerialIrq(int com, int irq) override { SetSerialIrqOf(com - 1, irq); }
  // Cards that share an IRQ drive it together: the line is up while any is.
  void UpdateIrq(int irq);

  Pc pc_;
  Cga cga_;
  CgaPort cgaPort_{*this};
  PicPair pics_;
  SerialCard cards_[kSerialPorts];
  bool serviced_[kSerialPorts] = {};
};

}  // namespace quorvane::pc
