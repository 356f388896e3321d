// A stop signal from the BBS can come at any moment, also while the machine
// and the door are still being built or are already shutting down: at every
// step of a whole run it ends the door with exit code 0, the screen given
// back, and the caller's record either as it was or holding the choice.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/door_run.h"
#include "support/node_files.h"
#include "support/remote_run.h"

namespace quorvane {
namespace {

constexpr int64_t kSecond = host::SimulatedHost::kSecond;
constexpr const char* kMenu = "English,0\r\nDeutsch,0\r\n";

volatile std::sig_atomic_t stop = 0;

// The sysop picks language 2 at the door's own keyboard.
struct LocalChoice {
  testing::DoorRun run;
  LocalChoice() {
    testing::WriteNodeFiles(run);
    run.dir.Write("QUORVANE.MNU", kMenu);
    run.sim.TypeKeys("2\r", 2 * kSecond);
  }
  host::SimulatedHost& sim() { return run.sim; }
  int Run() { return run.Run({"door.cfg"}); }
  char Stored() const { return run.dir.Read("NWORK/DOORS.TMP")[10]; }
  std::string Row(int row) const { return run.Row(row); }
};

// A caller on COM1 picks language 2.
struct RemoteChoice {
  testing::RemoteRun run;
  RemoteChoice() {
    run.dir.Write("QUORVANE.MNU", kMenu);
    run.sim.At(2 * kSecond, [this] { run.line.Inject("2\r"); });
  }
  host::SimulatedHost& sim() { return run.sim; }
  int Run() { return run.Run(); }
  char Stored() const { return run.dir.Read("NWORK/DOORS.TMP")[10]; }
  std::string Row(int row) const { return run.sim.ScreenRow(row); }
};

template <typename Session>
void StopAtEveryStep(const char* what, char before) {
  int steps = 0;
  {
    Session plain;
    plain.sim().onStep = [&steps] { ++steps; };
    ASSERT_EQ(plain.Run(), 0) << what;
    ASSERT_EQ(plain.Stored(), 2) << what;
  }
  ASSERT_GT(steps, 5) << what;
  int stored = 0;
  for (int at = 1; at <= steps; ++at) {
    Session session;
    stop = 0;
    session.sim().host().stopRequested = &stop;
    int reads = 0;
    session.sim().onStep = [&reads, at] {
      if (++reads == at) stop = 1;
    };
    EXPECT_EQ(session.Run(), 0) << what << ", stop at step " << at << " of " << steps;
    const char record = session.Stored();
    EXPECT_TRUE(record == before || record == 2) << what << ", stop at step " << at;
    if (record == 2) ++stored;
    EXPECT_FALSE(session.sim().suspended()) << what << ", stop at step " << at;
    EXPECT_EQ(session.Row(24), std::string(80, ' ')) << what << ", stop at step " << at;
    if (::testing::Test::HasFailure()) return;
  }
  // The last steps come after the record was written: the choice stands.
  EXPECT_GT(stored, 0) << what;
  EXPECT_LT(stored, steps) << what;
}

TEST(StopSignalTest, AtEveryStepOfALocalRun) {
  StopAtEveryStep<LocalChoice>("local", 1);
}

TEST(StopSignalTest, AtEveryStepOfARemoteRun) {
  StopAtEveryStep<RemoteChoice>("remote", 0);
}

}  // namespace
}  // namespace quorvane
