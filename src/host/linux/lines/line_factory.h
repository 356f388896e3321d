#pragma once
// The host lines behind COM1..COM4, chosen by QUORVANE_COM<n>:
//   a device path or tty:PATH   a serial device (termios)
//   stdio                       the door's standard input and output
//   fd:N                        an inherited descriptor, usually a socket
//   tcp:HOST:PORT               a connection the door makes
//   tcp-listen:HOST:PORT        one connection the door waits for
//   ...,telnet                  telnet on top (not on a serial device)
//   ...,utf8 / ,cp437 / ,auto   the caller's character set (any line; the
//                               default is QUORVANE_CHARSET, else cp437)
// Unset, COM<n> is /dev/ttyS<n-1>. Nothing is opened here: a line comes up
// when the door raises DTR on its port, and a value that names no line, or a
// line that cannot be had, fails then with its reason, which the door's
// start-up reports to the sysop.

#include <csignal>
#include <memory>

#include "host/host.h"
#include "host/line/line_tap.h"
#include "host/linux/lines/stoppable_wait.h"
#include "host/serial_line.h"

namespace quorvane::host {

struct LineOptions {
  // Set by the program's SIGTERM/SIGHUP handler: a line waiting for its
  // caller (tcp-listen) gives up.
  const volatile std::sig_atomic_t* stopRequested = nullptr;
  // QUORVANE_CHARSET: the character set of lines that name none.
  const char* charset = nullptr;
  // Where a line reports the character set it settled on (headless: stderr).
  SysopTerminal* reporter = nullptr;
  // Served while a line waits for its caller or its BBS (the sysop's console).
  WaitCompanion* whileWaiting = nullptr;
  // Who hears COM1..COM4's bytes (the session recording); nullptr for nobody.
  LineTap* taps[4] = {};
};

// The line for COM`com` (1..4) from `value`, the variable's text (nullptr or
// empty when unset), keeping its time by `clock`.
std::unique_ptr<SerialLine> OpenHostLine(int com, const char* value, Clock& clock,
                                         const LineOptions& options = {});

// COM1..COM4 from the environment (QUORVANE_CHARSET too) into `host.lines`,
// on `host.clock`; `lines` owns them and
// must outlive every use of `host` (its destruction drains and closes them
// and puts inherited descriptors back).
void AttachHostLines(const Environment& environment, Host& host,
                     std::unique_ptr<SerialLine> (&lines)[4], const LineOptions& options = {});

// The descriptor a BBS hands down (DOOR32.SYS) as COM<n>'s line: fd:N made at
// run time. The lines live as long as the factory; a second request for the
// same port gets the line made first.
class InheritedLineFactory : public LineFactory {
 public:
  explicit InheritedLineFactory(Clock& clock) : clock_(clock) {}
  void SetOptions(const LineOptions& options) { options_ = options; }
  const char* InheritedDescriptorFault(int descriptor, bool telnet) override;
  SerialLine* OpenInheritedDescriptor(int com, int descriptor, bool telnet) override;

 private:
  Clock& clock_;
  LineOptions options_;
  std::unique_ptr<SerialLine> lines_[4];
};

}  // namespace quorvane::host
