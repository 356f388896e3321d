#pragma once
// A 16550A UART as a register file. The CPU side reads and writes the eight
// registers; the host side (a line bridge) puts received bytes in, takes
// transmitted bytes out and sets the modem inputs. Every state change ends in
// UpdateInterrupt(), the one place that works out the IRQ output.
//
//   offset  read                 write
//   +0      RBR (DLL if DLAB)    THR (DLL if DLAB)
//   +1      IER (DLM if DLAB)    IER (DLM if DLAB)
//   +2      IIR                  FCR
//   +3      LCR                  LCR
//   +4      MCR                  MCR
//   +5      LSR                  -
//   +6      MSR                  -
//   +7      SCR                  SCR
//
// The line runs as fast as the host moves bytes: the transmitter is empty
// again as soon as the host has taken its byte, and "four character times
// without a byte" is whenever the host says its input has run dry. Loopback
// mode (MCR bit 4) is kept as a bit and not modelled.

#include <cstddef>
#include <cstdint>

namespace quorvane::pc {

namespace uart {
enum Register : uint8_t {
  kData = 0,
  kIer = 1,
  kIir = 2,
  kFcr = 2,
  kLcr = 3,
  kMcr = 4,
  kLsr = 5,
  kMsr = 6,
  kScratch = 7
};
}  // namespace uart

struct Ier {
  static constexpr uint8_t kReceivedData = 0x01;
  static constexpr uint8_t kTransmitterEmpty = 0x02;
  static constexpr uint8_t kLineStatus = 0x04;
  static constexpr uint8_t kModemStatus = 0x08;
  static constexpr uint8_t kWritable = 0x0F;
};

struct Iir {
  static constexpr uint8_t kNoInterrupt = 0x01;
  static constexpr uint8_t kModemStatus = 0x00;
  static constexpr uint8_t kTransmitterEmpty = 0x02;
  static constexpr uint8_t kReceivedData = 0x04;
  static constexpr uint8_t kLineStatus = 0x06;
  static constexpr uint8_t kCharacterTimeout = 0x0C;
  static constexpr uint8_t kFifosEnabled = 0xC0;
};

struct Fcr {
  static constexpr uint8_t kEnable = 0x01;
  static constexpr uint8_t kClearReceive = 0x02;
  static constexpr uint8_t kClearTransmit = 0x04;
  static constexpr uint8_t kTriggerMask = 0xC0;
};

struct Lcr {
  static constexpr uint8_t kWordLengthMask = 0x03;
  static constexpr uint8_t kTwoStopBits = 0x04;
  static constexpr uint8_t kParityEnable = 0x08;
  static constexpr uint8_t kEvenParity = 0x10;
  static constexpr uint8_t kStickParity = 0x20;
  static constexpr uint8_t kBreak = 0x40;
  static constexpr uint8_t kDlab = 0x80;
};

struct Mcr {
  static constexpr uint8_t kDtr = 0x01;
  static constexpr uint8_t kRts = 0x02;
  static constexpr uint8_t kOut1 = 0x04;
  static constexpr uint8_t kOut2 = 0x08;  // gates the IRQ output onto the bus
  static constexpr uint8_t kLoop = 0x10;
  static constexpr uint8_t kWritable = 0x1F;
};

struct Lsr {
  static constexpr uint8_t kDataReady = 0x01;
  static constexpr uint8_t kOverrun = 0x02;
  static constexpr uint8_t kTransmitterEmpty = 0x20;  // THRE
  static constexpr uint8_t kTransmitterIdle = 0x40;   // TEMT
};

struct Msr {
  static constexpr uint8_t kDeltaCts = 0x01;
  static constexpr uint8_t kDeltaDsr = 0x02;
  static constexpr uint8_t kTrailingRi = 0x04;
  static constexpr uint8_t kDeltaDcd = 0x08;
  static constexpr uint8_t kDeltas = 0x0F;
  static constexpr uint8_t kCts = 0x10;
  static constexpr uint8_t kDsr = 0x20;
  static constexpr uint8_t kRi = 0x40;
  static constexpr uint8_t kDcd = 0x80;
};

struct ModemInputs {
  bool dcd = false;
  bool cts = false;
  bool dsr = false;
  bool ri = false;
};

class Uart16550 {
 public:
  static constexpr int kFifoSize = 16;
  using InterruptSink = void (*)(void* context, bool level);

  Uart16550();

  // --- CPU side ---
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);
  // The registers a sender polls for every byte, as Read and Write do them.
  uint8_t ReadLineStatus() {
    uint8_t lsr = static_cast<uint8_t>((rxCount_ > 0 ? Lsr::kDataReady : 0) |
                                       (txCount_ == 0 ? kTransmitterDone : 0));
    if (overrun_) [[unlikely]] {
      lsr |= Lsr::kOverrun;
      overrun_ = false;
      UpdateInterrupt();
    }
    return lsr;
  }
  uint8_t ReadModemStatus() {
    const uint8_t msr = msrDeltas_ | modemInputBits_;
    if (msrDeltas_) [[unlikely]] {
      msrDeltas_ = 0;
      UpdateInterrupt();
    }
    return msr;
  }
  // LSR and MSR when reading them clears nothing and no transmitted byte
  // waits for the host: true, with the value.
  bool QuietLineStatus(uint8_t& lsr) const {
    if (txCount_ > 0 || overrun_) return false;
    lsr = static_cast<uint8_t>((rxCount_ > 0 ? Lsr::kDataReady : 0) | kTransmitterDone);
    return true;
  }
  bool QuietModemStatus(uint8_t& msr) const {
    msr = modemInputBits_;
    return msrDeltas_ == 0;
  }
  void WriteModemControl(uint8_t value) {
    // Of MCR only OUT2 gates the interrupt line.
    const bool out2Changed = ((mcr_ ^ value) & Mcr::kOut2) != 0;
    mcr_ = value & Mcr::kWritable;
    if (out2Changed) UpdateInterrupt();
  }
  // A byte written to THR now would go to the host at once and leave
  // nothing behind that the CPU could see: THR is no divisor latch, the
  // transmit FIFO is empty and its interrupt is off. The bridge may then
  // take the byte itself and call TransmittedDirectly().
  bool TransmitsDirectly() const {
    return ((lcr_ & Lcr::kDlab) | (ier_ & Ier::kTransmitterEmpty) | txCount_) == 0;
  }
  // What a THR write and the host taking the byte leave behind.
  void TransmittedDirectly() { thrEmptyPending_ = true; }

  // --- Host side ---
  // How many received bytes the UART can take without an overrun.
  int ReceiveRoom() const;
  // One received byte; with no room it is lost and the overrun bit is set.
  void ReceiveByte(uint8_t byte);
  // No byte has come for four character times (the host's input ran dry):
  // a FIFO holding bytes below its trigger level raises the time-out.
  void ReceiverIdle();
  bool TransmitPending() const { return txCount_ > 0; }
  // Received bytes the program has not read yet.
  bool ReceivePending() const { return rxCount_ > 0; }
  uint8_t NextTransmitByte() const { return txFifo_[txHead_]; }
  // The host has taken NextTransmitByte().
  void TransmitTaken();
  void SetModemInputs(const ModemInputs& inputs);

  // --- What the host side mirrors ---
  uint16_t divisor() const { return static_cast<uint16_t>(dlm_ << 8 | dll_); }
  uint8_t lineControl() const { return lcr_; }
  uint8_t modemControl() const { return mcr_; }
  bool carrierDetect() const { return (modemInputBits_ & Msr::kDcd) != 0; }
  bool fifoEnabled() const { return fifoEnabled_; }
  int receiveTrigger() const { return trigger_; }
  // The IRQ output as the bus sees it: an interrupt pending and OUT2 on.
  bool interruptLine() const { return line_; }
  void SetInterruptSink(InterruptSink sink, void* context);

 private:
  uint8_t PendingIdentification() const;
  void UpdateInterrupt();
  uint8_t ReadReceiveBuffer();
  void WriteTransmitHolding(uint8_t value);
  void WriteFifoControl(uint8_t value);
  int FifoCapacity() const { return fifoEnabled_ ? kFifoSize : 1; }
  void ClearReceive();
  void ClearTransmit();
  bool dlab() const { return (lcr_ & Lcr::kDlab) != 0; }
  static constexpr uint8_t kTransmitterDone = Lsr::kTransmitterEmpty | Lsr::kTransmitterIdle;

  uint8_t rxFifo_[kFifoSize] = {};
  int rxHead_ = 0;
  int rxCount_ = 0;
  uint8_t txFifo_[kFifoSize] = {};
  int txHead_ = 0;
  int txCount_ = 0;

  uint8_t ier_ = 0;
  uint8_t lcr_ = 0x03;
  uint8_t mcr_ = 0;
  uint8_t dll_ = 0x0C;  // 9600 bit/s, as the BIOS leaves it
  uint8_t dlm_ = 0;
  uint8_t scratch_ = 0;
  uint8_t msrDeltas_ = 0;
  uint8_t modemInputBits_ = 0;  // MSR bits 4-7
  bool overrun_ = false;
  bool fifoEnabled_ = false;
  int trigger_ = 1;
  bool timeoutPending_ = false;
  bool thrEmptyPending_ = false;  // cleared by reading IIR while it is named, or writing THR
  bool line_ = false;
  InterruptSink sink_ = nullptr;
  void* sinkContext_ = nullptr;
};

}  // namespace quorvane::pc
