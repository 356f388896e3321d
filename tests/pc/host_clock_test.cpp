// When the PC reads the host's clock: seldom while the program only touches
// the machine, at once after the host may have taken time.
#include <gtest/gtest.h>

#include <memory>

#include "host/sim/simulated_host.h"
#include "pc/machine.h"

namespace quorvane {
namespace {

constexpr uint16_t kScratch = 0x3FF;  // COM1's scratch register: a write changes nothing else

// The simulated host's clock, counted, and moved by the test alone.
class CountedClock : public host::Clock {
 public:
  int64_t MonotonicMicros() override {
    ++reads;
    return micros;
  }
  host::TimeOfDay LocalTime() override { return {}; }
  int reads = 0;
  int64_t micros = 0;
};

struct CountedClockPc {
  CountedClockPc() {
    host = sim.host();
    host.clock = &clock;
    machine = std::make_unique<pc::Machine>(host);
  }
  void Touch(int accesses) {
    for (int i = 0; i < accesses; ++i) machine->pc().Out(kScratch, static_cast<uint8_t>(i));
  }
  int SecondsOfDay() {
    const host::TimeOfDay t = machine->pc().TimeOfDay();
    return t.hour * 3600 + t.minute * 60 + t.second;
  }
  host::SimulatedHost sim;
  CountedClock clock;
  host::Host host;
  std::unique_ptr<pc::Machine> machine;
};

constexpr int kAccessesPerClockRead = pc::Pc::kAccessesPerService * pc::Pc::kServicesPerClockRead;

TEST(HostClockTest, ReadOnceInManyAccessesWhileTheProgramOnlyTouchesTheMachine) {
  CountedClockPc f;
  f.Touch(1);
  const int before = f.clock.reads;
  f.Touch(8 * kAccessesPerClockRead);
  EXPECT_LE(f.clock.reads - before, 9);
  EXPECT_GE(f.clock.reads - before, 7) << "still read while the program keeps busy";
}

TEST(HostClockTest, TimeTheHostTookIsSeenAtTheNextService) {
  const struct {
    const char* what;
    void (*takeTime)(CountedClockPc&);
    int accessesUntilSeen;
  } kCases[] = {
      {"a DOS call",
       [](CountedClockPc& f) {
         pc::Registers r;
         r.ax = 0x3000;  // DOS version
         f.machine->pc().Int(0x21, r);
       },
       pc::Pc::kAccessesPerService},
      {"nothing the PC knows of", [](CountedClockPc&) {}, kAccessesPerClockRead},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CountedClockPc f;
    f.Touch(kAccessesPerClockRead / 2);
    const int start = f.SecondsOfDay();
    f.clock.micros += 5 * host::SimulatedHost::kSecond;
    c.takeTime(f);
    f.Touch(c.accessesUntilSeen);
    EXPECT_EQ(f.SecondsOfDay(), start + 5);
  }
}

}  // namespace
}  // namespace quorvane
