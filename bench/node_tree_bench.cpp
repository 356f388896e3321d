// Whole-process figures: 64 door processes choosing a language at the same
// moment against one node tree (their own DOORS.TMP, one CALLERS.LOG).

#include <benchmark/benchmark.h>

#include "support/node_tree_stress.h"

namespace quorvane {
namespace {

void BM_NodesChooseAtOnce(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    testing::NodeTree tree(nodes);
    state.ResumeTiming();
    const testing::NodeTreeRun run = tree.RunAll();
    state.SetIterationTime(run.seconds);
    for (const int code : run.exitCodes)
      if (code != 0) state.SkipWithError("a node did not end with exit code 0");
  }
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_NodesChooseAtOnce)->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane
