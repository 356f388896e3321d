#pragma once
// Finds, once at start-up, whether the door runs under a multitasker it knows
// and gives back the rest of each idle time slice to it while GetKey waits.

#include <cstdint>

namespace quorvane {

namespace pc {
class Pc;
}

class Multitasker {
 public:
  explicit Multitasker(pc::Pc& pc) : pc_(pc) {}

  int16_t DetectMultitasker();
  void ReleaseTimeSlice();
  int16_t releaseKind() const { return releaseKind_; }

 private:
  pc::Pc& pc_;
  int16_t releaseKind_ = 0;
};

}  // namespace quorvane
