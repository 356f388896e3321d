#pragma once
// A serial device through termios: raw, with the speed and format the UART's
// divisor latch and LCR give, DTR and RTS following MCR, and DCD, CTS, DSR and
// RI read from the modem lines. No kernel flow control: XON and XOFF reach
// the door, which obeys them itself, and CTS is the door's to test. CLOCAL
// keeps the kernel from hanging up on a carrier drop (the door watches DCD)
// and HUPCL is cleared, so DTR stays up after the door, as ClosePort leaves
// it. A device without modem lines (a pseudo-terminal) has carrier while it is
// open.

#include <termios.h>

#include <string>

#include "host/linux/lines/stream_line.h"

namespace quorvane::host {

class TtyLine : public StreamLine {
 public:
  TtyLine(Clock& clock, std::string name, std::string path)
      : StreamLine(clock, std::move(name), false), path_(std::move(path)) {}

  ModemStatus Status() override;
  void SetModemControl(bool dtr, bool rts) override;
  void SetLineSettings(const LineSettings& settings) override;

  // The line is the default device of an unset `variable`: when that device
  // is missing or no serial port, the failure names the variable to set.
  void NameVariableToSet(std::string variable) { unsetVariable_ = std::move(variable); }

  // The termios speed constant nearest to 115200 / divisor.
  static unsigned SpeedFor(uint16_t divisor);
  // Raw modes for the device with the speed and format of `settings`.
  static void ComposeModes(const LineSettings& settings, termios& modes);

 protected:
  bool OpenDescriptors(std::string& error) override;

 private:
  bool Apply();
  bool OpenDevice(std::string& error, bool& noSuchPort);

  std::string unsetVariable_;
  std::string path_;
  LineSettings settings_{12, 0x03};  // 9600 8N1 until the door sets its own
};

}  // namespace quorvane::host
