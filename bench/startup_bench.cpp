// The door's own part of "exec to the first menu byte": the whole program in
// process on the simulated host, from power-on through the configuration,
// DOOR.SYS and the port to the first byte sent to the caller on COM1.

#include <benchmark/benchmark.h>

#include <csignal>
#include <string>

#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "selector/program.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// A caller line that asks the door to end once the first byte is sent: the
// door stops at its next machine access, through the exit handler.
class FirstByteLine : public host::MemoryLine {
 public:
  explicit FirstByteLine(volatile std::sig_atomic_t& stop) : stop_(stop) {}
  bool Send(uint8_t byte) override {
    stop_ = 1;
    return MemoryLine::Send(byte);
  }

 private:
  volatile std::sig_atomic_t& stop_;
};

void BM_StartUpToTheFirstByteForTheCaller(benchmark::State& state) {
  testing::TempDir dir;
  dir.Write("door.cfg", Lines({"GAP", dir.path().c_str(), "", "", "0"}));
  dir.Write("DOOR.SYS", Lines({"COM1:", "38400", "8", "1", "Y",  "Y", "Y", "Y",    "1",  "JOHN DOE",
                               "X",     "X",     "X", "X", "10", "1", "X", "3600", "60", "GR"}));
  dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\n");
  dir.Write("NWORK/DOORS.TMP", std::string(42, '\0'));
  dir.Write("NWORK/CALLERS.LOG", "");
  testing::ScopedCurrentDirectory inside(dir.path());
  const char* argv[] = {"quorvane", "door.cfg"};
  for (auto _ : state) {
    host::SimulatedHost sim;
    volatile std::sig_atomic_t stop = 0;
    FirstByteLine line(stop);
    sim.host().lines[0] = &line;
    sim.host().stopRequested = &stop;
    benchmark::DoNotOptimize(RunProgram(sim.host(), 2, argv));
    if (line.sent().empty()) state.SkipWithError("nothing reached the caller");
  }
}
BENCHMARK(BM_StartUpToTheFirstByteForTheCaller)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane
