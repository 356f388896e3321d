#pragma once
// The host services the emulated PC is wired to. One set for Linux, one
// simulated for tests.

#include <csignal>

#include "host/clock.h"
#include "host/process_launcher.h"
#include "host/serial_line.h"
#include "host/session_console.h"
#include "host/sysop_terminal.h"
#include "host/waiter.h"

namespace quorvane::host {

// How the host answers the multitasker presence tests. Linux answers as plain
// DOS 5.0; the simulated host can answer each test either way.
struct MultitaskerAnswers {
  bool desqview = false;
  uint8_t windowsCheck = 0x00;  // AL after INT 2Fh AX=1600h
  uint8_t dosMajor = 5;
  uint8_t dosMinor = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  // The value of an environment variable, or nullptr.
  virtual const char* Get(const char* name) const = 0;
};

// Lines the door is handed at run time instead of finding them named in the
// environment: a descriptor the BBS passed down (DOOR32.SYS).
class LineFactory {
 public:
  virtual ~LineFactory() = default;
  // Why `descriptor` cannot be the caller's line (with `telnet` it must be a
  // socket, else a terminal device; never one of the door's own), in words
  // for the sysop; nullptr when it can.
  virtual const char* InheritedDescriptorFault(int descriptor, bool telnet) = 0;
  // A line on the open descriptor, telnet on top when asked; owned by the
  // factory. nullptr when no line can be made at all.
  virtual SerialLine* OpenInheritedDescriptor(int com, int descriptor, bool telnet) = 0;
};

struct Host {
  Clock* clock = nullptr;
  Waiter* waiter = nullptr;
  SysopTerminal* terminal = nullptr;
  ProcessLauncher* launcher = nullptr;
  Environment* environment = nullptr;
  SerialLine* lines[4] = {};  // COM1..COM4; nullptr = nothing attached
  LineFactory* lineFactory = nullptr;
  SessionConsole* console = nullptr;  // the sysop's console socket; nullptr for none
  MultitaskerAnswers multitasker;
  // Set (from a signal handler) when the BBS asks the door to end: the door
  // then ends at its next machine access through the exit handler, code 0.
  const volatile std::sig_atomic_t* stopRequested = nullptr;
};

}  // namespace quorvane::host
