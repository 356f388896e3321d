#pragma once
// The parts of one door run without running the program: a simulated host, the
// emulated PC and the Door, for tests of single operations. Video memory is
// read straight from the PC.

#include <string>

#include "door/door.h"
#include "halt/program_halt.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"

namespace quorvane::testing {

struct DoorFixture {
  explicit DoorFixture(host::TimeOfDay start = {10, 0, 0, 0}) : sim(start) {}

  host::SimulatedHost sim;
  pc::Machine machine{sim.host()};
  pc::Pc& pc = machine.pc();
  Door door{pc, ProgramArguments{}};

  uint8_t CharAt(int column, int row) const {
    return pc.memory().Read8(0xB800, static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
  }
  uint8_t AttrAt(int column, int row) const {
    return pc.memory().Read8(0xB800, static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2 + 1));
  }
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= 80; ++column)
      text.push_back(static_cast<char>(CharAt(column, row)));
    return text;
  }
  // Row text without trailing blanks.
  std::string Line(int row) const {
    std::string text = Row(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Runs `body`, turning the program halt into its exit code (-1: no halt).
  template <typename Body>
  int ExitCodeOf(Body&& body) {
    try {
      pc.StartTakingRequests();
      body();
    } catch (const ProgramHalt& halt) {
      return halt.exitCode;
    }
    return -1;
  }
};

}  // namespace quorvane::testing
