#pragma once
// Finds, once at start-up, whether the door runs under a multitasker it knows
// and gives back the rest of each idle time slice to it while GetKey waits.
// Each kind has one presence test and one release routine, in two tables
// indexed by the kind number.

#include <cstdint>

namespace quorvane {

namespace pc {
class Pc;
}

class Multitasker {
 public:
  static constexpr int kKinds = 5;
  enum Kind : int16_t { kNone = 0, kDesqview = 1, kWindows = 2, kOs2 = 3, kOs2Idle = 4 };

  using DetectRoutine = bool (*)(pc::Pc& pc);
  using ReleaseRoutine = void (*)(pc::Pc& pc);
  static const DetectRoutine detectRoutines[kKinds];
  static const ReleaseRoutine releaseRoutines[kKinds];

  explicit Multitasker(pc::Pc& pc) : pc_(pc) {}

  // The first kind, in the order 1..4, whose host answers; 0 for none.
  int16_t DetectMultitasker();
  void ReleaseTimeSlice();
  int16_t releaseKind() const { return releaseKind_; }

 private:
  pc::Pc& pc_;
  int16_t releaseKind_ = kNone;
};

}  // namespace quorvane
