#include "pc/uart_bridge.h"

#include <algorithm>

#include "pc/pc.h"

namespace quorvane::pc {
namespace {

// What MSR shows while no host line is up: a modem that has no carrier but
// takes whatever it is sent.
constexpr ModemInputs kNoLine{false, true, false, false};

}  // namespace

UartBridge::~UartBridge() {
  // Bytes still in the block go out here, so the line must outlive the bridge.
  PassBlock();
}

void UartBridge::Connect(Pc* pc, Uart16550* uart, uint16_t basePort, host::SerialLine* line) {
  pc_ = pc;
  uart_ = uart;
  basePort_ = basePort;
  line_ = line;
  uart_->SetModemInputs(kNoLine);
}

bool UartBridge::ReplaceLine(host::SerialLine* line) {
  // A failed line can't be replaced either. While closed the block is empty, as credit is given
  // only on an open line, so no byte reaches the wrong one.
  if (state_ != State::kClosed) return false;
  line_ = line;
  return true;
}

void UartBridge::WriteModemControl(uint8_t value) {
  uart_->WriteModemControl(value);
  if ((uart_->modemControl() & kDtrRts) != passedDtrRts_) PassModemControl();
}

void UartBridge::OutOther(uint8_t offset, uint8_t value) {
  // Credit equal to the count makes the next data write come through here, while the bytes already
  // collected stay in the block.
  if (offset != uart::kData) blockCredit_ = blockCount_;  // the write may end direct transmission
  if (offset == uart::kData && state_ == State::kOpen && uart_->TransmitsDirectly()) {
    // The promised room is used up: hand the block over and ask again.
    PassBlock();
    // With room for 10000 bytes the credit is 4096: this byte takes the first place and the next
    // 4095 skip this method. With no room, the byte goes through the UART below.
    blockCredit_ = std::min(kBlockSize, line_->SendRoom());
    if (blockCredit_ > 0) {
      block_[blockCount_++] = Octet{value};
      uart_->TransmittedDirectly();
      return;
    }
  }
  uart_->Write(offset, value);
  // Read after the write, so an LCR write is judged by its new value. While the latch is open,
  // offset 0 holds divisor bits and nothing is to be sent.
  const bool dlab = (uart_->lineControl() & Lcr::kDlab) != 0;
  switch (offset) {
    case uart::kData:
      if (!dlab) MoveOutput();
      break;
    case uart::kLcr:
      // The divisor is passed on once the latch is closed again.
      if (!dlab) PassLineSettings();
      break;
    case uart::kMcr:
      PassModemControl();
      break;
    default:
      break;
  }
}

void UartBridge::LineWaits(const char* utf8Line) {
  pc_->ShowLineWaiting(utf8Line);
}

void UartBridge::OpenLine() {
  if (line_) line_->WatchWaiting(this);
  const bool opened = line_ && line_->Open();
  if (line_) line_->WatchWaiting(nullptr);
  pc_->NoteHostTime();  // a line may wait for its caller
  if (opened) {
    state_ = State::kOpen;
    PassLineSettings();
    line_->SetModemControl((passedDtrRts_ & Mcr::kDtr) != 0, (passedDtrRts_ & Mcr::kRts) != 0);
    Pull();
    return;
  }
  state_ = State::kFailed;
  pc_->SetLineFault(basePort_, line_ && line_->Failure() ? line_->Failure() : "no line attached");
}

void UartBridge::PassModemControl() {
  const uint8_t dtrRts = uart_->modemControl() & kDtrRts;
  if (dtrRts == passedDtrRts_) return;
  PassBlock();  // what was written before goes out before the change
  // Recorded before OpenLine, which reads it to set the line's first DTR and RTS. Dropping DTR
  // later is passed on but doesn't close the line.
  passedDtrRts_ = dtrRts;
  if (state_ == State::kClosed && (dtrRts & Mcr::kDtr)) {
    OpenLine();
  } else if (state_ == State::kOpen) {
    line_->SetModemControl((dtrRts & Mcr::kDtr) != 0, (dtrRts & Mcr::kRts) != 0);
  }
}

void UartBridge::PassLineSettings() {
  if (state_ != State::kOpen) return;
  host::LineSettings settings;
  settings.divisor = uart_->divisor();
  settings.lineControl = static_cast<uint8_t>(uart_->lineControl() & ~Lcr::kDlab);
  if (settingsPassed_ && settings.divisor == passed_.divisor &&
      settings.lineControl == passed_.lineControl)
    return;
  PassBlock();
  settingsPassed_ = true;
  passed_ = settings;
  line_->SetLineSettings(settings);
}

// A block is the sender's unit of work: the clock is read once for it.
void UartBridge::PassBlock() {
  if (blockCount_ > 0) {
    line_->SendBlock(reinterpret_cast<const uint8_t*>(block_), blockCount_);
    pc_->NoteHostTime();
  }
  blockCount_ = 0;
  blockCredit_ = 0;
}

void UartBridge::MoveOutput() {
  PassBlock();
  while (uart_->TransmitPending()) {
    // A refused byte stays pending in the UART, and the next LSR read, pull or flush offers it
    // again. Without an open line, or once letting go, it counts as taken and is dropped.
    if (state_ == State::kOpen && !line_->Send(uart_->NextTransmitByte()) && !lettingGo_) return;
    uart_->TransmitTaken();
  }
}

void UartBridge::Pull() {
  if (state_ != State::kOpen) return;
  PassBlock();  // ahead of anything the line adds itself (telnet replies)
  const int room = uart_->ReceiveRoom();
  if (room > 0) {
    uint8_t bytes[Uart16550::kFifoSize];
    const std::size_t taken = line_->Receive(bytes, static_cast<std::size_t>(room));
    for (std::size_t i = 0; i < taken; ++i) uart_->ReceiveByte(bytes[i]);
    if (taken < static_cast<std::size_t>(room)) uart_->ReceiverIdle();
  }
  const host::ModemStatus status = line_->Status();
  // Bytes that came before the line closed reach the program first: the
  // carrier stays until the UART has handed over the last of them.
  const bool carrier = status.carrier || uart_->ReceivePending();
  if (!lettingGo_)
    uart_->SetModemInputs({carrier, status.clearToSend, status.dataSetReady, status.ringIndicator});
  MoveOutput();
  line_->Flush();
}

void UartBridge::Flush() {
  if (state_ != State::kOpen) return;
  MoveOutput();
  line_->Flush();
}

void UartBridge::LetGo() {
  lettingGo_ = true;
  uart_->SetModemInputs(kNoLine);
  if (state_ != State::kOpen) return;
  line_->LetGo();
  MoveOutput();
}

}  // namespace quorvane::pc
