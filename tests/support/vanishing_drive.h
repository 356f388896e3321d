#pragma once
// An environment whose drive C: goes away after a number of lookups, as a
// network drive that drops between two opens of the same file. Every other
// name is answered by the simulated host.

#include <string>

#include "host/sim/simulated_host.h"

namespace quorvane::testing {

class VanishingDrive : public host::Environment {
 public:
  // Drive C: is `dir` for the first `lookups` mappings of a C: path.
  VanishingDrive(host::SimulatedHost& sim, std::string dir, int lookups)
      : sim_(sim), dir_(std::move(dir)), lookupsLeft_(lookups) {
    sim.host().environment = this;
  }
  ~VanishingDrive() override { sim_.host().environment = &sim_; }

  const char* Get(const char* name) const override {
    if (std::string(name) != "QUORVANE_DRIVE_C") return sim_.Get(name);
    if (lookupsLeft_ == 0) return "/nonexistent-drive";
    --lookupsLeft_;
    return dir_.c_str();
  }

 private:
  host::SimulatedHost& sim_;
  std::string dir_;
  mutable int lookupsLeft_;
};

}  // namespace quorvane::testing
