#include "pc/uart16550.h"

namespace quorvane::pc {
namespace {

// FCR bits 6-7: receive trigger level.
constexpr int kTriggerLevels[4] = {1, 4, 8, 14};

}  // namespace

Uart16550::Uart16550() {
  UpdateInterrupt();
}

void Uart16550::SetInterruptSink(InterruptSink sink, void* context) {
  sink_ = sink;
  sinkContext_ = context;
  if (sink_) sink_(sinkContext_, line_);
}

// Highest-priority pending source, as IIR names it:
//   06h line status (overrun)           IER bit 2
//   04h received data at trigger level  IER bit 0
//   0Ch character time-out (FIFO mode)  IER bit 0
//   02h transmitter holding empty       IER bit 1
//   00h modem status (a delta bit)      IER bit 3
//   01h nothing pending
uint8_t Uart16550::PendingIdentification() const {
  if ((ier_ & Ier::kLineStatus) && overrun_) return Iir::kLineStatus;
  if (ier_ & Ier::kReceivedData) {
    if (fifoEnabled_) {
      if (rxCount_ >= trigger_) return Iir::kReceivedData;
      if (timeoutPending_ && rxCount_ > 0) return Iir::kCharacterTimeout;
    } else if (rxCount_ > 0) {
      return Iir::kReceivedData;
    }
  }
  if ((ier_ & Ier::kTransmitterEmpty) && thrEmptyPending_) return Iir::kTransmitterEmpty;
  if ((ier_ & Ier::kModemStatus) && msrDeltas_) return Iir::kModemStatus;
  return Iir::kNoInterrupt;
}

void Uart16550::UpdateInterrupt() {
  const bool level = (mcr_ & Mcr::kOut2) && PendingIdentification() != Iir::kNoInterrupt;
  if (level == line_) return;
  line_ = level;
  if (sink_) sink_(sinkContext_, line_);
}

uint8_t Uart16550::Read(uint8_t offset) {
  switch (offset & 7) {
    case uart::kData:
      return dlab() ? dll_ : ReadReceiveBuffer();
    case uart::kIer:
      return dlab() ? dlm_ : ier_;
    case uart::kIir: {
      const uint8_t id = PendingIdentification();
      if (id == Iir::kTransmitterEmpty) {
        thrEmptyPending_ = false;
        UpdateInterrupt();
      }
      return static_cast<uint8_t>(id | (fifoEnabled_ ? Iir::kFifosEnabled : 0));
    }
    case uart::kLcr:
      return lcr_;
    case uart::kMcr:
      return mcr_;
    case uart::kLsr:
      return ReadLineStatus();
    case uart::kMsr:
      return ReadModemStatus();
    default:
      return scratch_;
  }
}

void Uart16550::Write(uint8_t offset, uint8_t value) {
  switch (offset & 7) {
    case uart::kData:
      if (dlab()) {
        dll_ = value;
        return;
      }
      {
        // A byte for the transmitter changes the interrupt line only when it
        // takes back a pending "transmitter empty".
        const bool wasPending = thrEmptyPending_;
        WriteTransmitHolding(value);
        if (!wasPending) return;
      }
      break;
    case uart::kIer:
      if (dlab()) {
        dlm_ = value;
      } else {
        // Enabling the transmitter interrupt while THR is empty raises it at once.
        if ((value & ~ier_ & Ier::kTransmitterEmpty) && txCount_ == 0) thrEmptyPending_ = true;
        ier_ = value & Ier::kWritable;
      }
      break;
    case uart::kFcr:
      WriteFifoControl(value);
      break;
    case uart::kLcr:
      lcr_ = value;
      return;  // nothing the interrupt line depends on
    case uart::kMcr:
      WriteModemControl(value);
      return;
    case uart::kLsr:
    case uart::kMsr:
      return;  // read-only
    default:
      scratch_ = value;
      return;
  }
  UpdateInterrupt();
}

uint8_t Uart16550::ReadReceiveBuffer() {
  uint8_t byte = rxFifo_[rxHead_];  // an empty buffer reads its last byte again
  if (rxCount_ > 0) {
    rxHead_ = (rxHead_ + 1) % kFifoSize;
    --rxCount_;
  }
  timeoutPending_ = false;  // a read restarts the time-out
  UpdateInterrupt();
  return byte;
}

void Uart16550::WriteTransmitHolding(uint8_t value) {
  if (txCount_ < FifoCapacity()) {
    txFifo_[(txHead_ + txCount_) % kFifoSize] = value;
    ++txCount_;
  }
  thrEmptyPending_ = false;
}

// FCR: bit 0 enables both FIFOs (other bits count only with it set; turning
// the FIFOs on or off empties them), bits 1 and 2 empty the receive and
// transmit FIFO, bits 6-7 set the receive trigger level.
void Uart16550::WriteFifoControl(uint8_t value) {
  if (!(value & Fcr::kEnable)) {
    if (fifoEnabled_) {
      fifoEnabled_ = false;
      ClearReceive();
      ClearTransmit();
    }
    return;
  }
  if (!fifoEnabled_) {
    fifoEnabled_ = true;
    ClearReceive();
    ClearTransmit();
  }
  if (value & Fcr::kClearReceive) ClearReceive();
  if (value & Fcr::kClearTransmit) ClearTransmit();
  trigger_ = kTriggerLevels[(value & Fcr::kTriggerMask) >> 6];
}

void Uart16550::ClearReceive() {
  rxHead_ = 0;
  rxCount_ = 0;
  timeoutPending_ = false;
}

void Uart16550::ClearTransmit() {
  if (txCount_ > 0) thrEmptyPending_ = true;
  txHead_ = 0;
  txCount_ = 0;
}

int Uart16550::ReceiveRoom() const {
  return FifoCapacity() - rxCount_;
}

void Uart16550::ReceiveByte(uint8_t byte) {
  if (rxCount_ < FifoCapacity()) {
    rxFifo_[(rxHead_ + rxCount_) % kFifoSize] = byte;
    ++rxCount_;
  } else {
    overrun_ = true;
  }
  timeoutPending_ = false;
  UpdateInterrupt();
}

void Uart16550::ReceiverIdle() {
  if (fifoEnabled_ && rxCount_ > 0 && !timeoutPending_) {
    timeoutPending_ = true;
    UpdateInterrupt();
  }
}

void Uart16550::TransmitTaken() {
  if (txCount_ == 0) return;
  txHead_ = (txHead_ + 1) % kFifoSize;
  if (--txCount_ == 0) thrEmptyPending_ = true;
  UpdateInterrupt();
}

void Uart16550::SetModemInputs(const ModemInputs& inputs) {
  const uint8_t bits =
      static_cast<uint8_t>((inputs.cts ? Msr::kCts : 0) | (inputs.dsr ? Msr::kDsr : 0) |
                           (inputs.ri ? Msr::kRi : 0) | (inputs.dcd ? Msr::kDcd : 0));
  const uint8_t changed = bits ^ modemInputBits_;
  if (changed & Msr::kCts) msrDeltas_ |= Msr::kDeltaCts;
  if (changed & Msr::kDsr) msrDeltas_ |= Msr::kDeltaDsr;
  if (changed & modemInputBits_ & Msr::kRi) msrDeltas_ |= Msr::kTrailingRi;
  if (changed & Msr::kDcd) msrDeltas_ |= Msr::kDeltaDcd;
  modemInputBits_ = bits;
  UpdateInterrupt();
}

}  // namespace quorvane::pc
