#include "pc/uart_bridge.h"

namespace quorvane::pc {
namespace {

// What MSR shows while no host line is up: a modem that has no carrier but
// takes whatever it is sent.
constexpr ModemInputs kNoLine{false, true, false, false};

}  // namespace

void UartBridge::Connect(Pc* pc, Uart16550* uart, uint16_t basePort, host::SerialLine* line) {
  pc_ = pc;
  uart_ = uart;
  basePort_ = basePort;
  line_ = line;
  uart_->SetModemInputs(kNoLine);
}

bool UartBridge::ReplaceLine(host::SerialLine* line) {
  if (state_ != State::kClosed) return false;
  line_ = line;
  return true;
}

uint8_t UartBridge::In(uint16_t port) {
  const uint8_t offset = static_cast<uint8_t>(port - basePort_);
  // A poll of THRE gives a refused byte another chance at once.
  if (offset == uart::kLsr && uart_->TransmitPending()) MoveOutput();
  return uart_->Read(offset);
}

void UartBridge::Out(uint16_t port, uint8_t value) {
  const uint8_t offset = static_cast<uint8_t>(port - basePort_);
  uart_->Write(offset, value);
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

void UartBridge::OpenLine() {
  if (line_ && line_->Open()) {
    state_ = State::kOpen;
    PassLineSettings();
    line_->SetModemControl(dtr_, rts_);
    Pull();
    return;
  }
  state_ = State::kFailed;
  pc_->SetLineFault(basePort_, line_ && line_->Failure() ? line_->Failure() : "no line attached");
}

void UartBridge::PassModemControl() {
  const uint8_t mcr = uart_->modemControl();
  const bool dtr = (mcr & Mcr::kDtr) != 0;
  const bool rts = (mcr & Mcr::kRts) != 0;
  if (dtr == dtr_ && rts == rts_) return;
  dtr_ = dtr;
  rts_ = rts;
  if (state_ == State::kClosed && dtr_) {
    OpenLine();
  } else if (state_ == State::kOpen) {
    line_->SetModemControl(dtr_, rts_);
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
  settingsPassed_ = true;
  passed_ = settings;
  line_->SetLineSettings(settings);
}

void UartBridge::MoveOutput() {
  while (uart_->TransmitPending()) {
    if (state_ == State::kOpen && !line_->Send(uart_->NextTransmitByte()) && !lettingGo_) return;
    uart_->TransmitTaken();
  }
}

void UartBridge::Pull() {
  if (state_ != State::kOpen) return;
  const int room = uart_->ReceiveRoom();
  if (room > 0) {
    uint8_t bytes[Uart16550::kFifoSize];
    const std::size_t taken = line_->Receive(bytes, static_cast<std::size_t>(room));
    for (std::size_t i = 0; i < taken; ++i) uart_->ReceiveByte(bytes[i]);
    if (taken < static_cast<std::size_t>(room)) uart_->ReceiverIdle();
  }
  const host::ModemStatus status = line_->Status();
  if (!lettingGo_)
    uart_->SetModemInputs(
        {status.carrier, status.clearToSend, status.dataSetReady, status.ringIndicator});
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
