#pragma once
// Puts one UART on the I/O bus and connects it to its host line. At machine
// access points it moves received bytes into the UART (never more than the
// FIFO has room for; the host keeps the rest), hands transmitted bytes to the
// line as soon as they are written, mirrors DTR/RTS and the divisor and line
// format onto the line, and reads the line's DCD, CTS, DSR and RI into MSR.
//
// The host line is opened when the door first raises DTR, as a modem comes to
// life; a line that cannot be opened is recorded with the PC as a line fault
// for the door's start-up to report. A missing or failed line behaves as a
// modem without carrier: CTS on, DCD off, every byte taken and dropped, so the
// door never stalls on it. A line let go on a stop request behaves the same.

#include <cstdint>

#include "host/serial_line.h"
#include "pc/io_bus.h"
#include "pc/pc.h"
#include "pc/uart16550.h"

namespace quorvane::pc {

class UartBridge : public IoDevice, public HostBridge {
 public:
  UartBridge() = default;
  void Connect(Pc* pc, Uart16550* uart, uint16_t basePort, host::SerialLine* line);

  // --- IoDevice (basePort .. basePort+7) ---
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  // --- HostBridge ---
  void Pull() override;
  void Flush() override;
  void LetGo() override;

  bool lineOpen() const { return state_ == State::kOpen; }
  // Puts another host line behind the UART; only before the line comes up.
  bool ReplaceLine(host::SerialLine* line);

 private:
  enum class State { kClosed, kOpen, kFailed };

  void OpenLine();
  void MoveOutput();
  void PassModemControl();
  void PassLineSettings();

  Pc* pc_ = nullptr;
  Uart16550* uart_ = nullptr;
  uint16_t basePort_ = 0;
  host::SerialLine* line_ = nullptr;
  State state_ = State::kClosed;
  bool dtr_ = false;
  bool rts_ = false;
  bool settingsPassed_ = false;
  bool lettingGo_ = false;
  host::LineSettings passed_;
};

}  // namespace quorvane::pc
