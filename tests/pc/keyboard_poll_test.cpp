#include <gtest/gtest.h>

#include "host/sim/simulated_host.h"
#include "pc/machine.h"

namespace quorvane {
namespace {

// A key check that sends the idle PC to sleep reports the key that woke it.
TEST(KeyboardPollTest, TheCheckThatSleptSeesTheKeyTypedMeanwhile) {
  host::SimulatedHost sim;
  pc::Machine machine(sim.host());
  const int64_t typedAt = 3 * host::SimulatedHost::kSecond + 1234;
  sim.PressKey({'k', 0x25}, typedAt);
  int64_t startOfCheck = 0;
  bool waiting = false;
  for (int polls = 0; !waiting && polls < 1'000'000; ++polls) {
    startOfCheck = sim.now();
    pc::Registers r;
    r.ax = 0x0100;
    machine.pc().Int(0x16, r);
    waiting = !r.zero;
  }
  ASSERT_TRUE(waiting);
  EXPECT_LT(startOfCheck, typedAt);
  EXPECT_GE(sim.now(), typedAt);
}

}  // namespace
}  // namespace quorvane
