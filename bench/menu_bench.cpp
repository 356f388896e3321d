// One pass of the language menu rendered locally, and a door waiting in
// GetKey: CPU per pass, and heap allocations during either (must be zero).

#include <benchmark/benchmark.h>

#include <string>

#include "allocation_counter.h"
#include "selector/door_record.h"
#include "selector/language_menu.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

// Entry i carries i % 3 after the comma, so the field cycles 1, 2, 0: entry 1 ends in ",1", entry
// 3 in ",0" and entry 100 in ",1".
std::string HundredEntries() {
  std::string menu;
  for (int i = 1; i <= 100; ++i)
    menu += "Language number " + std::to_string(i) + "," + std::to_string(i % 3) + "\r\n";
  return menu;
}

void BM_MenuPassOfHundredEntries(benchmark::State& state) {
  testing::TempDir dir;
  dir.Write("QUORVANE.MNU", HundredEntries());
  dir.Write("NWORK/CALLERS.LOG", "");
  // Declared after dir, so it is destroyed first, before the temporary directory goes.
  testing::ScopedCurrentDirectory inside(dir.path());
  testing::DoorFixture f;
  f.door.console.SetWindow(1, 1, 80, 23);
  f.door.session.securityLevel = 1;
  DoorRecordFiles records(f.door.pc, f.door.args, f.door.sharedFiles, f.door.io, f.door.startup);
  records.callersLogPath = ShortString(dir / "NWORK/CALLERS.LOG");
  LanguageMenu menu(f.door.pc, f.door.session, f.door.io, f.door.keyWait, records);
  std::size_t allocations = 0;
  for (auto _ : state) {
    // "N" answers the first paging prompt, Enter then quits: one whole pass.
    f.pc.keyboard().Push({'N', 0});
    // Both keys are queued before the call because the menu runs on this same thread, and nothing
    // else here could supply a key once it waits.
    f.pc.keyboard().Push({'\r', 0});
    // The count covers the whole process, so it is read after the pushes to leave out whatever
    // they allocate.
    const std::size_t before = bench::AllocationCount();
    menu.ShowLanguageMenu();
    allocations += bench::AllocationCount() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations) state.SkipWithError("the menu pass allocated on the heap");
}
BENCHMARK(BM_MenuPassOfHundredEntries)->Unit(benchmark::kMicrosecond);

void BM_GetKeyWaitingOneVirtualMinute(benchmark::State& state) {
  testing::DoorFixture f;
  f.door.console.SetWindow(1, 1, 80, 23);
  f.door.session.sessionStart = {10, 0, 0};
  // Each pass uses up a virtual minute of the session, so the allowance has to outlast many
  // iterations.
  f.door.session.minutesAllowed = 32000;
  std::size_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The key is due 60 virtual seconds after the simulated now, not at a fixed time, so every
    // iteration waits a full minute again. Scheduling it stays outside both the timing and the
    // allocation count.
    f.sim.TypeKeys("k", f.sim.now() + 60 * host::SimulatedHost::kSecond);
    state.ResumeTiming();
    const std::size_t before = bench::AllocationCount();
    benchmark::DoNotOptimize(f.door.keyWait.GetKey());
    allocations += bench::AllocationCount() - before;
  }
  // A total over all iterations, not an average, so one allocation in any pass is enough to fail
  // the run.
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations) state.SkipWithError("GetKey allocated on the heap while waiting");
}
BENCHMARK(BM_GetKeyWaitingOneVirtualMinute)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane
