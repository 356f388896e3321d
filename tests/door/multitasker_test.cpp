// Which multitasker the door finds for each way the host answers the presence
// tests, and that each kind's release gives the time slice back to it.
#include "door/multitasker.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/sim/simulated_host.h"
#include "pc/machine.h"

namespace quorvane {
namespace {

// The answers stand in this order: DESQview present, the Windows presence byte, then the DOS major
// and minor version. OS/2 shows itself through the version, as 20 or 30.
struct Answers {
  const char* what;
  host::MultitaskerAnswers answers;
  // 0 is none, 1 DESQview, 2 Windows, 3 OS/2 released by the slice call, and 4 OS/2 released by a
  // halt.
  int16_t kind;
};

int16_t Detect(const host::MultitaskerAnswers& answers) {
  host::SimulatedHost sim;
  sim.host().multitasker = answers;
  pc::Machine machine(sim.host());
  Multitasker multitasker(machine.pc());
  const int16_t kind = multitasker.DetectMultitasker();
  // The stored kind must agree with the returned one, so that either can be used to tell what was
  // found.
  EXPECT_EQ(multitasker.releaseKind(), kind);
  return kind;
}

// The first test that fits wins, so several rows answer more than one. Windows answer 01h does not
// count as a find and lets the search go on to OS/2. Version 20.09 gives 3 and 20.10 gives 4,
// while 30.00 gives 3 again.
TEST(MultitaskerTest, KindByTheHostsAnswersInTheirOrder) {
  const std::vector<Answers> cases = {
      {"plain DOS 5.0", {false, 0x00, 5, 0}, 0},
      {"DESQview", {true, 0x00, 5, 0}, 1},
      {"DESQview is tried before Windows", {true, 0x03, 5, 0}, 1},
      {"DESQview is tried before OS/2", {true, 0x00, 20, 10}, 1},
      {"Windows 3", {false, 0x03, 5, 0}, 2},
      {"Windows 4", {false, 0x04, 7, 0}, 2},
      {"Windows is tried before OS/2", {false, 0x03, 20, 0}, 2},
      {"Windows/386 2.x (01h) cannot release", {false, 0x01, 5, 0}, 0},
      {"FFh means no enhanced mode", {false, 0xFF, 5, 0}, 0},
      {"80h means none", {false, 0x80, 5, 0}, 0},
      {"02h means none", {false, 0x02, 5, 0}, 0},
      {"01h, then OS/2 is tried", {false, 0x01, 20, 0}, 3},
      {"OS/2 20.00", {false, 0x00, 20, 0}, 3},
      {"OS/2 20.09", {false, 0x00, 20, 9}, 3},
      {"OS/2 20.10", {false, 0x00, 20, 10}, 4},
      {"OS/2 20.30", {false, 0x00, 20, 30}, 4},
      {"OS/2 30.00", {false, 0x00, 30, 0}, 3},
      {"DOS 10.x is neither", {false, 0x00, 10, 30}, 0},
      {"DOS 19.50 is neither", {false, 0x00, 19, 50}, 0},
  };
  for (const Answers& c : cases) EXPECT_EQ(Detect(c.answers), c.kind) << c.what;
}

// Each release sleeps the PC once, until the next tick, when its host answers.
TEST(MultitaskerTest, ReleaseGivesTheSliceToTheHostFound) {
  const std::vector<Answers> cases = {
      {"none", {false, 0x00, 5, 0}, 0},
      {"DESQview pause", {true, 0x00, 5, 0}, 1},
      {"Windows releases the VM's slice", {false, 0x03, 5, 0}, 2},
      {"OS/2 releases the VM's slice", {false, 0x00, 20, 0}, 3},
      {"OS/2 halts with the idle signature", {false, 0x00, 20, 10}, 4},
  };
  for (const Answers& c : cases) {
    host::SimulatedHost sim;
    sim.host().multitasker = c.answers;
    pc::Machine machine(sim.host());
    Multitasker multitasker(machine.pc());
    // Detection comes first because the release depends on the kind found; with a wrong kind the
    // counts below would mean nothing.
    ASSERT_EQ(multitasker.DetectMultitasker(), c.kind) << c.what;
    // Read after detection, so only what the release itself does is counted.
    const int waitsBefore = sim.waits();
    const int64_t before = sim.now();
    multitasker.ReleaseTimeSlice();
    EXPECT_EQ(sim.waits() - waitsBefore, c.kind == 0 ? 0 : 1) << c.what;
    // Kind 0 has no time slice to give back: it must not wait, so no movement of the clock is
    // asked of it.
    if (c.kind != 0) {
      EXPECT_GT(sim.now(), before) << c.what;
    }
  }
}

}  // namespace
}  // namespace quorvane
