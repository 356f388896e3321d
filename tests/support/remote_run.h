#pragma once
// Runs the door for a caller on a memory line, in-process on the simulated
// host: the whole program on a GAP node whose DOOR.SYS names the COM port and
// speed (unless the test wrote its own files). Gives back both screens: the
// sysop's and what the caller's terminal shows of the bytes it was sent.

#include <cstdint>
#include <string>

#include "host/serial_line.h"
#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "support/temp_dir.h"

namespace quorvane::testing {

class RemoteRun {
 public:
  explicit RemoteRun(host::TimeOfDay start = {10, 0, 0, 0}) : sim(start) {}

  // Runs the door with the caller on COM`comPort` at `baudRate` (0: a local
  // session with the line still attached).
  int Run(int16_t comPort = 1, int32_t baudRate = 38400);

  host::SimulatedHost sim;
  host::MemoryLine line;
  // When set, attached instead of `line`.
  host::SerialLine* otherLine = nullptr;
  TempDir dir;
  int exitCode = -1;

  // The sysop's rows 1..25 joined with newlines, trailing blanks dropped.
  std::string Text() const;
  bool ScreenContains(const std::string& text) const {
    return Text().find(text) != std::string::npos;
  }
  // The caller's terminal after every byte sent: 80 x 23, rows joined like
  // Text(); a UTF-8 terminal when the line settled on UTF-8.
  std::string CallerText() const;
  // Characters and attributes of rows 1..23, on each side.
  std::string LocalCells() const;
  std::string CallerCells() const;

 private:
  bool CallerUtf8() const;
};

}  // namespace quorvane::testing
