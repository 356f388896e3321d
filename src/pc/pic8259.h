#pragma once
// The 8259A interrupt controller, one chip and the PC/AT's master and slave
// pair. Initialisation is the BIOS's (vectors 08h.. and 70h.., the slave on
// master input 2, edge-triggered, fully nested); the door only uses the mask
// register, end of interrupt and, at most, a status read.
//
//   port      read              write
//   base+0    IRR or ISR (OCW3) OCW2 (EOI) or OCW3 (read select); ICW1 ignored
//   base+1    IMR               IMR (OCW1)
//
// An input latches a request on its rising edge and drops it again when the
// line goes low before the CPU has taken it.

#include <cstdint>

#include "pc/io_bus.h"
#include "pc/pc.h"

namespace quorvane::pc {

class Pic8259 {
 public:
  explicit Pic8259(uint8_t vectorBase, uint8_t mask) : vectorBase_(vectorBase), imr_(mask) {}

  uint8_t Read(uint8_t offset) const;
  void Write(uint8_t offset, uint8_t value);

  // The level of input `irq` (0..7).
  void SetLine(int irq, bool level);
  // The input that would be served next, or -1: requested, unmasked and of
  // higher priority than everything in service.
  int NextRequest() const;
  // The CPU takes `irq` (from NextRequest): request to in service.
  void Acknowledge(int irq);
  void EndOfInterrupt();  // non-specific: the highest-priority in-service input

  uint8_t vectorBase() const { return vectorBase_; }
  uint8_t imr() const { return imr_; }
  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }

 private:
  uint8_t vectorBase_;
  uint8_t imr_;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t lines_ = 0;
  bool readIsr_ = false;
};

// The master at 20h-21h and the slave at A0h-A1h, as the CPU sees them.
class PicPair : public InterruptController, public IoDevice {
 public:
  static constexpr uint16_t kMasterPort = 0x20;
  static constexpr uint16_t kSlavePort = 0xA0;
  static constexpr int kCascadeIrq = 2;
  static constexpr uint8_t kEndOfInterrupt = 0x20;

  PicPair();

  // The master's output goes to the CPU's interrupt request input.
  void ConnectCpu(Pc* cpu);
  // IRQ 0..15 as the bus numbers them; 8..15 are the slave's inputs.
  void SetIrq(int irq, bool level);

  // --- InterruptController ---
  bool RequestPending() const override;
  uint8_t Acknowledge() override;
  void DefaultEndOfInterrupt(uint8_t vector) override;

  // --- IoDevice (20h-21h, A0h-A1h) ---
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }

 private:
  uint8_t TakeVector();
  void UpdateCascade();
  void UpdateOutput();

  Pic8259 master_;
  Pic8259 slave_;
  Pc* cpu_ = nullptr;
};

}  // namespace quorvane::pc
