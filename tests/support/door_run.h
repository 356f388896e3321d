#pragma once
// Runs the whole program in-process on the simulated host, in a directory of
// its own, and gives the screen, the exit code and the files back.

#include <initializer_list>
#include <string>
#include <vector>

#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "support/temp_dir.h"

namespace quorvane::testing {

class DoorRun {
 public:
  explicit DoorRun(host::TimeOfDay start = {10, 0, 0, 0}) : sim(start) {}

  // Runs `quorvane` with the arguments, in dir() as the current directory.
  int Run(std::initializer_list<std::string> arguments = {});
  int Run(const std::vector<std::string>& arguments);

  host::SimulatedHost sim;
  TempDir dir;
  int exitCode = -1;

  std::string Row(int row) const { return sim.ScreenRow(row); }
  // The rows 1..23 joined with newlines, trailing blanks dropped.
  std::string Text() const;
  bool ScreenContains(const std::string& text) const;
};

}  // namespace quorvane::testing
