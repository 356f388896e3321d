/*
 * Opens a serial device as the line and translates UART register settings into termios modes.
 * OpenDevice probes, locks and checks the device before giving it to StreamLine, then applies
 * settings_. SetLineSettings keeps the latest settings there, so those made before the device is
 * open take effect when it opens. Modem control and status go straight to the driver.
 */
#include "host/linux/lines/tty_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvane::host {
namespace {

struct Speed {
  unsigned bitsPerSecond;
  speed_t constant;
};
constexpr Speed kSpeeds[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                             {150, B150},      {200, B200},     {300, B300},     {600, B600},
                             {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                             {115200, B115200}};

// LCR bits 0-1: word length 5..8.
constexpr tcflag_t kWordLength[4] = {CS5, CS6, CS7, CS8};

// A UART the kernel found no hardware for still has its device node.
bool NoPortBehind(int fd) {
  serial_struct serial{};
  // A driver that does not answer the request is taken to have a port.
  return ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type == PORT_UNKNOWN;
}

}  // namespace

unsigned TtyLine::SpeedFor(uint16_t divisor) {
  // Divisor 12 gives 9600 exactly; 5 gives 23040, which the search brings to 19200, the nearest in
  // the table. 0 counts as 1, so it gives 115200.
  const long wanted = 115200L / (divisor == 0 ? 1 : divisor);
  const Speed* best = &kSpeeds[0];
  for (const Speed& speed : kSpeeds) {
    if (std::labs(static_cast<long>(speed.bitsPerSecond) - wanted) <
        std::labs(static_cast<long>(best->bitsPerSecond) - wanted))
      best = &speed;
  }
  return best->constant;
}

bool TtyLine::OpenDescriptors(std::string& error) {
  bool noSuchPort = false;
  if (OpenDevice(error, noSuchPort)) return true;
  if (noSuchPort && !unsetVariable_.empty())
    error += "; " + unsetVariable_ + " is not set: set it to the caller's line (see quorvane(1))";
  return false;
}

bool TtyLine::OpenDevice(std::string& error, bool& noSuchPort) {
  // O_NONBLOCK keeps open() from waiting for carrier, and O_NOCTTY keeps the port from becoming
  // the door's controlling terminal.
  const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    noSuchPort = errno == ENOENT || errno == ENXIO || errno == ENODEV || errno == EIO;
    error = "cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  if (!unsetVariable_.empty() && NoPortBehind(fd)) {
    noSuchPort = true;
    error = path_ + " has no serial port behind it";
    close(fd);
    return false;
  }
  // Locked before any mode is changed, so a port held by a program that locks it too is left
  // undisturbed.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? path_ + " is in use by another program"
                                 : "cannot lock " + path_ + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) {
    noSuchPort = true;
    error = path_ + " is not a serial device";
    close(fd);
    return false;
  }
  UseDescriptors(fd, fd, false);
  if (!Apply()) {
    error = "cannot set up " + path_ + ": " + std::strerror(errno);
    // StreamLine has owned fd since UseDescriptors, so it is closed there; error is composed
    // first, as closing may change errno.
    Close();
    return false;
  }
  return true;
}

void TtyLine::ComposeModes(const LineSettings& settings, termios& modes) {
  cfmakeraw(&modes);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Without HUPCL, closing the port does not drop DTR and hang up on the caller; without CRTSCTS,
  // RTS is left to SetModemControl.
  modes.c_cflag &=
      ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL);
  // CLOCAL has the driver ignore carrier, which Status reads itself. A lineControl of 0x1A gives 7
  // bits, even parity and one stop bit: word length index 2, 0x08 and 0x10 set, 0x04 clear.
  modes.c_cflag |= CLOCAL | CREAD | kWordLength[settings.lineControl & 0x03];
  if (settings.lineControl & 0x04) modes.c_cflag |= CSTOPB;
  if (settings.lineControl & 0x08) {
    modes.c_cflag |= PARENB;
    if (!(settings.lineControl & 0x10)) modes.c_cflag |= PARODD;
    if (settings.lineControl & 0x20) modes.c_cflag |= CMSPAR;
  }
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  const speed_t speed = SpeedFor(settings.divisor);
  cfsetispeed(&modes, speed);
  cfsetospeed(&modes, speed);
}

bool TtyLine::Apply() {
  termios modes{};
  if (tcgetattr(input(), &modes) != 0) return false;
  ComposeModes(settings_, modes);
  return tcsetattr(input(), TCSANOW, &modes) == 0;
}

void TtyLine::SetLineSettings(const LineSettings& settings) {
  // A divisor of 0 keeps the speed set before, while the line control is replaced in any case.
  if (settings.divisor != 0) settings_.divisor = settings.divisor;
  settings_.lineControl = settings.lineControl;
  if (input() >= 0) Apply();
}

void TtyLine::SetModemControl(bool dtr, bool rts) {
  int lines = 0;
  if (input() < 0 || ioctl(input(), TIOCMGET, &lines) != 0) return;
  // Starting from the present state leaves the other bits as they are, since TIOCMSET writes them
  // all.
  lines = dtr ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
  lines = rts ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
  ioctl(input(), TIOCMSET, &lines);
}

ModemStatus TtyLine::Status() {
  ModemStatus status = StreamLine::Status();
  int lines = 0;
  // Without readable modem lines, as on a pseudo-terminal, the base class's answer stands.
  if (input() < 0 || ioctl(input(), TIOCMGET, &lines) != 0) return status;
  status.carrier = status.carrier && (lines & TIOCM_CAR);
  status.clearToSend = (lines & TIOCM_CTS) != 0;
  status.dataSetReady = (lines & TIOCM_DSR) != 0;
  status.ringIndicator = (lines & TIOCM_RNG) != 0;
  return status;
}

}  // namespace quorvane::host
