// Text the door writes, as it reaches a caller on a loopback TCP line,
// beside a plain copy of the same bytes through the same kind of socket.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "loopback_door.h"

namespace quorvane::bench {
namespace {

constexpr int kLinesPerIteration = 4096;

// A menu-like line: 78 characters and CR LF.
ShortString MenuLine() {
  ShortString line;
  for (int i = 0; i < 78; ++i) line.push_back(static_cast<uint8_t>('A' + i % 26));
  line += "\r\n";
  return line;
}

void BM_DoorWriteToCaller(benchmark::State& state) {
  LoopbackDoor loopback;
  ByteCounter counter(loopback.caller);
  const ShortString line = MenuLine();
  std::size_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLinesPerIteration; ++i) loopback.door->io.DoorWrite(line);
    loopback.machine->bridge(0).Flush();
    total += static_cast<std::size_t>(kLinesPerIteration) * line.size();
    counter.WaitFor(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  shutdown(loopback.caller, SHUT_RDWR);
  counter.Join();
}
BENCHMARK(BM_DoorWriteToCaller)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainCopyToCaller(benchmark::State& state) {
  int writer = -1, reader = -1;
  ConnectedPair(writer, reader);
  ByteCounter counter(reader);
  const ShortString line = MenuLine();
  std::string block;
  for (int i = 0; i < kLinesPerIteration; ++i)
    block.append(reinterpret_cast<const char*>(line.data()), line.size());
  std::size_t total = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < block.size();) {
      const std::size_t chunk = std::min<std::size_t>(16 * 1024, block.size() - at);
      const ssize_t n = write(writer, block.data() + at, chunk);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    total += block.size();
    counter.WaitFor(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  close(writer);
  counter.Join();
  close(reader);
}
BENCHMARK(BM_PlainCopyToCaller)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::bench
