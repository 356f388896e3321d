#pragma once
// Puts one UART on the I/O bus and connects it to its host line. At machine
// access points it moves received bytes into the UART (never more than the
// FIFO has room for; the host keeps the rest), hands transmitted bytes to the
// line as soon as they are written, mirrors DTR/RTS and the divisor and line
// format onto the line, and reads the line's DCD, CTS, DSR and RI into MSR.
//
// A line that says how many bytes it is sure to take gets them in blocks: up
// to that many written bytes are collected here and handed over together
// before anything else reaches the line (a flush, a pull, a byte the line
// must look at itself). The line's own bound on buffered output still holds.
//
// The host line is opened when the door first raises DTR, as a modem comes to
// life; a line that cannot be opened is recorded with the PC as a line fault
// for the door's start-up to report. A missing or failed line behaves as a
// modem without carrier: CTS on, DCD off, every byte taken and dropped, so the
// door never stalls on it. A line let go on a stop request behaves the same.

#include <cstddef>
#include <cstdint>

#include "host/serial_line.h"
#include "pc/host_bridge.h"
#include "pc/io_bus.h"
#include "pc/uart16550.h"

namespace quorvane::pc {

class Pc;

class UartBridge final : public IoDevice, public HostBridge, public host::SerialLine::WaitWatcher {
 public:
  static constexpr std::size_t kBlockSize = 4096;

  UartBridge() = default;
  ~UartBridge() override;
  UartBridge(const UartBridge&) = delete;
  UartBridge& operator=(const UartBridge&) = delete;
  void Connect(Pc* pc, Uart16550* uart, uint16_t basePort, host::SerialLine* line);

  // --- IoDevice (basePort .. basePort+7; the base is a multiple of 8) ---
  uint8_t In(uint16_t port) override {
    const unsigned offset = port % 8u;
    if (offset == uart::kLsr) {
      // A poll of THRE gives a refused byte another chance at once.
      if (uart_->TransmitPending()) MoveOutput();
      return uart_->ReadLineStatus();
    }
    if (offset == uart::kMsr) return uart_->ReadModemStatus();
    if (offset == uart::kMcr) return uart_->modemControl();
    return uart_->Read(static_cast<uint8_t>(offset));
  }
  void Out(uint16_t port, uint8_t value) override {
    const unsigned offset = port % 8u;
    if (offset == uart::kData && blockCount_ < blockCredit_) {
      // Credit is only given while the UART transmits directly, and every
      // other register write takes it back.
      block_[blockCount_++] = Octet{value};
      uart_->TransmittedDirectly();
    } else if (offset == uart::kMcr) {
      // DTR and RTS were passed on when MCR last changed.
      if (value != uart_->modemControl()) WriteModemControl(value);
    } else {
      OutOther(static_cast<uint8_t>(offset), value);
    }
  }
  // --- The accesses a sender makes for every byte ---
  // `offset` is the register's, 0..7.
  // Reads LSR, MSR or MCR when reading it changes nothing (no byte waits for
  // the line, no overrun or modem delta to clear): true, with the value.
  bool QuietIn(unsigned offset, uint8_t& value) const {
    switch (offset) {
      case uart::kLsr:
        return uart_->QuietLineStatus(value);
      case uart::kMsr:
        return uart_->QuietModemStatus(value);
      case uart::kMcr:
        value = uart_->modemControl();
        return true;
      default:
        return false;
    }
  }
  // Writes THR into the block the line has room for, or MCR with the value
  // it holds; true when done.
  bool QuietOut(unsigned offset, uint8_t value) {
    switch (offset) {
      case uart::kData:
        if (blockCount_ >= blockCredit_) return false;
        block_[blockCount_++] = Octet{value};
        uart_->TransmittedDirectly();
        return true;
      case uart::kMcr:
        return value == uart_->modemControl();
      default:
        return false;
    }
  }
  // --- HostBridge ---
  void Pull() override;
  void Flush() override;
  void LetGo() override;
  bool CarrierUp() const override { return state_ == State::kOpen && uart_->carrierDetect(); }
  // --- SerialLine::WaitWatcher ---
  void LineWaits(const char* utf8Line) override;

  bool lineOpen() const { return state_ == State::kOpen; }
  // Puts another host line behind the UART; only before the line comes up.
  bool ReplaceLine(host::SerialLine* line);

 private:
  enum class State { kClosed, kOpen, kFailed };
  static constexpr uint8_t kDtrRts = Mcr::kDtr | Mcr::kRts;

  void OutOther(uint8_t offset, uint8_t value);
  void WriteModemControl(uint8_t value);
  void OpenLine();
  void MoveOutput();
  void PassBlock();
  void PassModemControl();
  void PassLineSettings();

  Pc* pc_ = nullptr;
  Uart16550* uart_ = nullptr;
  uint16_t basePort_ = 0;
  host::SerialLine* line_ = nullptr;
  State state_ = State::kClosed;
  uint8_t passedDtrRts_ = 0;
  bool settingsPassed_ = false;
  bool lettingGo_ = false;
  host::LineSettings passed_;
  // Written bytes the line has promised room for, not yet handed over. Not
  // chars to the compiler: a store of one does not make it read the PC's
  // counters and the UART's registers again.
  enum class Octet : uint8_t {};
  std::size_t blockCount_ = 0;
  std::size_t blockCredit_ = 0;
  Octet block_[kBlockSize];
};

}  // namespace quorvane::pc
