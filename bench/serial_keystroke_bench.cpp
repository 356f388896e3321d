// A caller's keystroke over a loopback TCP line: from the digit written to
// its echo read back, with the door waiting in InputNumber as in the menu.
// Also what the door costs while it waits for a key with a caller connected.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "loopback_door.h"
#include "runtime/program_halt.h"

namespace quorvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The door in a thread of its own, reading numbers until told to stop.
class DoorThread {
 public:
  explicit DoorThread(LoopbackDoor& loopback)
      : loopback_(loopback), thread_([this] {
          try {
            for (;;) loopback_.door->io.InputNumber();
          } catch (const ProgramHalt&) {
          }
        }) {}
  ~DoorThread() {
    loopback_.stop = 1;
    thread_.join();
  }

 private:
  LoopbackDoor& loopback_;
  std::thread thread_;
};

bool ReadByte(int fd, char& byte) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 5000) != 1) return false;
  return read(fd, &byte, 1) == 1;
}

void BM_KeystrokeRoundTrip(benchmark::State& state) {
  LoopbackDoor loopback;
  DoorThread door(loopback);
  std::vector<double> micros;
  micros.reserve(100000);
  char digit = '1';
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (write(loopback.caller, &digit, 1) != 1) break;
    char echo = 0;
    while (echo != digit)
      if (!ReadByte(loopback.caller, echo)) break;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    digit = digit == '9' ? '1' : static_cast<char>(digit + 1);
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
  }
}
BENCHMARK(BM_KeystrokeRoundTrip)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU and wake-ups of a door that waits for a key with a caller connected
// (the whole process: the benchmark thread only sleeps).
void BM_WaitingForAKey(benchmark::State& state) {
  for (auto _ : state) {
    LoopbackDoor loopback;
    const long wakeupsBefore = loopback.waiter.waits;
    const double cpuBefore = ThreadCpuSeconds();
    const Clock::time_point start = Clock::now();
    {
      DoorThread door(loopback);
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["cpu_percent"] = (ThreadCpuSeconds() - cpuBefore) / seconds * 100;
    state.counters["wakeups_per_s"] = (loopback.waiter.waits - wakeupsBefore) / seconds;
  }
}
BENCHMARK(BM_WaitingForAKey)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quorvane::bench
