#pragma once
// One door on the simulated host with a command line, for tests of single
// steps of the session (a drop-file reader, the start-up, the shutdown). A
// halt is caught as at the top of the program and gives its exit code.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"
#include "support/temp_dir.h"

namespace quorvane::testing {

class StartupFixture {
 public:
  static constexpr int kReturned = -1;

  explicit StartupFixture(std::initializer_list<std::string> arguments = {})
      : StartupFixture(std::vector<std::string>(arguments)) {}
  explicit StartupFixture(const std::vector<std::string>& arguments);

  // Runs `step` with dir() as the current directory: the exit code of a halt,
  // or kReturned when the step returned. The screen is presented afterwards.
  int Run(const std::function<void(Door&)>& step);
  // StartSession, and EndSession when it halted (as the program's top does).
  int StartSession();
  void EndSession() {
    Run([](Door& door) { door.startup.EndSession(); });
  }

  Door& door() { return *door_; }
  DoorSession& session() { return door_->session; }
  pc::Pc& pc() { return machine_->pc(); }
  // Rows 1..25 as last presented, trailing blanks dropped, joined with newlines.
  std::string Screen();

  host::SimulatedHost sim;
  host::MemoryLine com1;  // the caller's line behind COM1
  TempDir dir;

 private:
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Door> door_;
};

}  // namespace quorvane::testing
