// A caller's keystroke over a loopback TCP line: from the digit written to
// its echo read back, with the door waiting in InputNumber as in the menu,
// each beside the same keystroke through a plain echo on a loopback TCP pair
// of its own. Also what the door costs while it waits for a key with a caller
// connected.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_recording.h"
#include "halt/program_halt.h"
#include "loopback_door.h"
#include "paired_figures.h"

namespace quorvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The door in a thread of its own, reading numbers until told to stop.
class DoorThread {
 public:
  explicit DoorThread(LoopbackDoor& loopback)
      : loopback_(loopback), thread_([this] {
          try {
            for (;;) loopback_.door->keyWait.InputNumber();
          } catch (const ProgramHalt&) {
          }
        }) {}
  ~DoorThread() {
    loopback_.stop = 1;
    thread_.join();
  }
  std::thread& thread() { return thread_; }

 private:
  LoopbackDoor& loopback_;
  std::thread thread_;
};

// The reference: a thread that sends every byte straight back.
class PlainEcho {
 public:
  PlainEcho() {
    ConnectedPair(echoSide_, caller);
    thread_ = std::thread([this] {
      char byte;
      while (read(echoSide_, &byte, 1) == 1)
        if (write(echoSide_, &byte, 1) != 1) break;
    });
  }
  ~PlainEcho() {
    shutdown(caller, SHUT_WR);  // the echo's read ends
    thread_.join();
    close(caller);
    close(echoSide_);
  }
  int caller = -1;

 private:
  int echoSide_ = -1;
  std::thread thread_;
};

bool ReadByte(int fd, char& byte) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 5000) != 1) return false;
  return read(fd, &byte, 1) == 1;
}

// Microseconds from writing `digit` to reading it back; negative when it never comes.
double RoundTrip(int caller, char digit) {
  const Clock::time_point start = Clock::now();
  if (write(caller, &digit, 1) != 1) return -1;
  char echo = 0;
  while (echo != digit)
    if (!ReadByte(caller, echo)) return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void Report(benchmark::State& state, std::vector<double>& door, std::vector<double>& echo,
            const std::string& doorName = "door", const std::string& echoName = "echo") {
  if (door.empty() || echo.empty()) return;
  std::sort(door.begin(), door.end());
  std::sort(echo.begin(), echo.end());
  const struct {
    const char* name;
    double (*at)(const std::vector<double>&);
  } figures[] = {
      {"min", [](const std::vector<double>& v) { return v.front(); }},
      {"p50", [](const std::vector<double>& v) { return v[v.size() / 2]; }},
      {"p99", [](const std::vector<double>& v) { return v[v.size() * 99 / 100]; }},
      {"max", [](const std::vector<double>& v) { return v.back(); }},
  };
  for (const auto& figure : figures) {
    const std::string name = figure.name;
    state.counters[doorName + "_" + name + "_us"] = figure.at(door);
    state.counters[echoName + "_" + name + "_us"] = figure.at(echo);
    state.counters["ratio_" + name] = figure.at(door) / figure.at(echo);
  }
}

// Each iteration: one keystroke to the door, then one to the plain echo.
// Arg 1: the door's line translates to UTF-8 (the keys and their echo pass
// through the decoder and the encoder).
void BM_KeystrokeRoundTrip(benchmark::State& state) {
  const bool utf8 = state.range(0) != 0;
  state.SetLabel(utf8 ? "UTF-8 line" : "CP437 line");
  LoopbackDoor loopback(LoopbackDoor::Caller::kConnected, nullptr,
                        utf8 ? host::CharsetSetting::kUtf8 : host::CharsetSetting::kCp437);
  DoorThread door(loopback);
  PlainEcho plain;
  std::vector<double> doorMicros, echoMicros;
  doorMicros.reserve(100000);
  echoMicros.reserve(100000);
  char digit = '1';
  for (auto _ : state) {
    const double doorTrip = RoundTrip(loopback.caller, digit);
    const double echoTrip = RoundTrip(plain.caller, digit);
    if (doorTrip < 0 || echoTrip < 0) {
      state.SkipWithError("a keystroke never came back");
      break;
    }
    doorMicros.push_back(doorTrip);
    echoMicros.push_back(echoTrip);
    digit = digit == '9' ? '1' : static_cast<char>(digit + 1);
  }
  Report(state, doorMicros, echoMicros);
}
BENCHMARK(BM_KeystrokeRoundTrip)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Each iteration: one keystroke to a door whose session is recorded, the
// caller's keys included (the key and its echo into the cast, the file
// written at the wait that follows), and one to the same door unrecorded,
// the order alternating.
void BM_KeystrokeRecordedBesideUnrecorded(benchmark::State& state) {
  BenchRecording recording(true);
  LoopbackDoor recordedLoopback(LoopbackDoor::Caller::kConnected, nullptr,
                                host::CharsetSetting::kCp437, recording.recorder());
  LoopbackDoor unrecordedLoopback;
  DoorThread recordedDoor(recordedLoopback);
  DoorThread unrecordedDoor(unrecordedLoopback);
  std::vector<double> recordedMicros, unrecordedMicros;
  recordedMicros.reserve(100000);
  unrecordedMicros.reserve(100000);
  char digit = '1';
  bool recordedFirst = false;
  for (auto _ : state) {
    const auto [recorded, unrecorded] = InTurn(
        recordedFirst, [&] { return RoundTrip(recordedLoopback.caller, digit); },
        [&] { return RoundTrip(unrecordedLoopback.caller, digit); });
    if (recorded < 0 || unrecorded < 0) {
      state.SkipWithError("a keystroke never came back");
      break;
    }
    recordedMicros.push_back(recorded);
    unrecordedMicros.push_back(unrecorded);
    digit = digit == '9' ? '1' : static_cast<char>(digit + 1);
  }
  Report(state, recordedMicros, unrecordedMicros, "recorded", "unrecorded");
}
BENCHMARK(BM_KeystrokeRecordedBesideUnrecorded)
    ->Iterations(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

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

double CpuSecondsOf(std::thread& thread) {
  clockid_t clock;
  timespec used{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0;
  clock_gettime(clock, &used);
  return used.tv_sec + used.tv_nsec / 1e9;
}

// A recorded door (keys included) and an unrecorded one wait for a key side
// by side, each in its thread: the CPU each thread takes and the wake-ups
// each door's waiter counts over the same one-second windows.
void BM_WaitingRecordedBesideUnrecorded(benchmark::State& state) {
  BenchRecording recording(true);
  LoopbackDoor recorded(LoopbackDoor::Caller::kConnected, nullptr, host::CharsetSetting::kCp437,
                        recording.recorder());
  LoopbackDoor unrecorded;
  DoorThread recordedDoor(recorded);
  DoorThread unrecordedDoor(unrecorded);
  PairedFigures cpu(static_cast<std::size_t>(state.max_iterations));
  PairedFigures wakeups(static_cast<std::size_t>(state.max_iterations));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // both settle in the wait
  for (auto _ : state) {
    const double cpuBefore[] = {CpuSecondsOf(recordedDoor.thread()),
                                CpuSecondsOf(unrecordedDoor.thread())};
    const long wakeupsBefore[] = {recorded.waiter.waits, unrecorded.waiter.waits};
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu.Add((CpuSecondsOf(recordedDoor.thread()) - cpuBefore[0]) / seconds * 100,
            (CpuSecondsOf(unrecordedDoor.thread()) - cpuBefore[1]) / seconds * 100);
    wakeups.Add((recorded.waiter.waits - wakeupsBefore[0]) / seconds,
                (unrecorded.waiter.waits - wakeupsBefore[1]) / seconds);
  }
  cpu.Report(state, "recorded_cpu_percent", "unrecorded_cpu_percent", "cpu_ratio");
  wakeups.Report(state, "recorded_wakeups_per_s", "unrecorded_wakeups_per_s", "wakeup_ratio");
}
BENCHMARK(BM_WaitingRecordedBesideUnrecorded)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quorvane::bench
