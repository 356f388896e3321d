#pragma once
// An emulated PC on the simulated host, with a fresh directory of its own as
// the current directory: for tests of the DOS services and the file layers.

#include "host/sim/simulated_host.h"
#include "pc/machine.h"
#include "support/temp_dir.h"

namespace quorvane::testing {

struct MachineInDir {
  host::SimulatedHost sim;
  TempDir dir;
  ScopedCurrentDirectory inside{dir.path()};
  pc::Machine machine{sim.host()};

  pc::Pc& pc() { return machine.pc(); }
  pc::Dos& dos() { return machine.pc().dos(); }
};

}  // namespace quorvane::testing
