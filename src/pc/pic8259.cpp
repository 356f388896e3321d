/*
 * Turns edges on the interrupt inputs into one request to the CPU and, once that is acknowledged,
 * into a vector. Each chip keeps requested, masked and in-service bits, and NextRequest weighs
 * them to name the input to serve. The slave's result feeds master input 2, so a change in the
 * slave has to pass through UpdateCascade before UpdateOutput tells the CPU. A served input holds
 * back itself and lower priorities until an end of interrupt clears its bit.
 */
#include "pc/pic8259.h"

#include <bit>

namespace quorvane::pc {
namespace {

// Command port writes: ICW1 has bit 4 set, OCW3 bit 3, OCW2 neither.
constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw3ReadRegister = 0x02;  // with bit 0: 1 = ISR, 0 = IRR
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2NonSpecificEoi = 0x20;
constexpr uint8_t kOcw2SpecificEoi = 0x60;

// As DOS leaves them: timer, keyboard, cascade and floppy open; the serial
// IRQs masked until a driver opens them; the slave's inputs all masked.
constexpr uint8_t kMasterMaskAtBoot = 0xB8;
constexpr uint8_t kSlaveMaskAtBoot = 0xFF;
constexpr int kSpuriousIrq = 7;

}  // namespace

uint8_t Pic8259::Read(uint8_t offset) const {
  if (offset & 1) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(uint8_t offset, uint8_t value) {
  if (offset & 1) {
    imr_ = value;  // OCW1
    return;
  }
  if (value & kIcw1) return;  // re-initialisation: the BIOS set-up stays
  if (value & kOcw3) {
    // Without the read-register bit the earlier choice stands: 0Bh selects ISR, 0Ah IRR, and 08h
    // changes nothing.
    if (value & kOcw3ReadRegister) readIsr_ = (value & kOcw3ReadIsr) != 0;
    return;
  }
  if ((value & 0xE0) == kOcw2NonSpecificEoi) {
    EndOfInterrupt();
  } else if ((value & 0xE0) == kOcw2SpecificEoi) {
    isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
  }
}

void Pic8259::SetLine(int irq, bool level) {
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  // A line still high after its request was taken latches nothing more; it has to fall and rise
  // again.
  if (level && !(lines_ & bit)) irr_ |= bit;  // rising edge
  if (!level) irr_ &= static_cast<uint8_t>(~bit);
  lines_ = level ? (lines_ | bit) : (lines_ & ~bit);
}

int Pic8259::NextRequest() const {
  const unsigned requests = irr_ & static_cast<uint8_t>(~imr_);
  if (requests == 0) return -1;
  const int irq = std::countr_zero(requests);  // IRQ 0 has the highest priority
  // An input of equal or higher priority in service holds it back.
  if (isr_ != 0 && std::countr_zero(static_cast<unsigned>(isr_)) <= irq) return -1;
  // With isr_ at 10h, a request on input 3 gets through, while one on input 4 or 5 waits.
  return irq;
}

void Pic8259::Acknowledge(int irq) {
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
}

void Pic8259::EndOfInterrupt() {
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (isr_ & bit) {
      isr_ &= static_cast<uint8_t>(~bit);
      return;
    }
  }
}

PicPair::PicPair() : master_(0x08, kMasterMaskAtBoot), slave_(0x70, kSlaveMaskAtBoot) {}

void PicPair::UpdateCascade() {
  master_.SetLine(kCascadeIrq, slave_.NextRequest() >= 0);
}

void PicPair::ConnectCpu(Pc* cpu) {
  cpu_ = cpu;
  UpdateOutput();
}

void PicPair::UpdateOutput() {
  if (cpu_) cpu_->SetInterruptRequest(RequestPending());
}

void PicPair::SetIrq(int irq, bool level) {
  if (irq < 8) {
    master_.SetLine(irq, level);
  } else {
    slave_.SetLine(irq - 8, level);
    UpdateCascade();
  }
  UpdateOutput();
}

bool PicPair::RequestPending() const {
  return master_.NextRequest() >= 0;
}

uint8_t PicPair::Acknowledge() {
  const uint8_t vector = TakeVector();
  UpdateOutput();
  return vector;
}

uint8_t PicPair::TakeVector() {
  const int irq = master_.NextRequest();
  // The request has gone: the CPU gets vector 0Fh and no in-service bit is set.
  if (irq < 0) return static_cast<uint8_t>(master_.vectorBase() + kSpuriousIrq);
  master_.Acknowledge(irq);
  if (irq != kCascadeIrq) return static_cast<uint8_t>(master_.vectorBase() + irq);
  const int slaveIrq = slave_.NextRequest();
  if (slaveIrq < 0) return static_cast<uint8_t>(slave_.vectorBase() + kSpuriousIrq);
  slave_.Acknowledge(slaveIrq);
  // With this input in service the slave offers nothing more, so master input 2 falls; its rise
  // after the slave's end of interrupt is the edge that latches a waiting request.
  UpdateCascade();
  return static_cast<uint8_t>(slave_.vectorBase() + slaveIrq);
}

void PicPair::DefaultEndOfInterrupt(uint8_t vector) {
  // IRQ 12 (vector 74h) occupies slave input 4 and master input 2; left in service, the latter
  // would block the whole slave.
  if (vector >= slave_.vectorBase() && vector < slave_.vectorBase() + 8) {
    slave_.EndOfInterrupt();
    UpdateCascade();
    master_.EndOfInterrupt();
  } else if (vector >= master_.vectorBase() && vector < master_.vectorBase() + 8) {
    master_.EndOfInterrupt();
  }
  UpdateOutput();
}

uint8_t PicPair::In(uint16_t port) {
  if ((port & ~1) == kSlavePort) return slave_.Read(port & 1);
  return master_.Read(port & 1);
}

void PicPair::Out(uint16_t port, uint8_t value) {
  if ((port & ~1) == kSlavePort) {
    slave_.Write(port & 1, value);
    UpdateCascade();
  } else {
    master_.Write(port & 1, value);
  }
  UpdateOutput();
}

}  // namespace quorvane::pc
