// Text the door writes, as it reaches a caller on a loopback TCP line, each
// pass beside a plain copy of the same bytes through a loopback TCP pair of
// its own. Also what a byte costs with the local screen alone and with the
// sysop's terminal drawing it (run in a terminal by terminal_output_bench.py),
// each pass beside a pass of the headless door with its caller. And the same
// text to a caller whose line translates to UTF-8, each pass beside a pass to
// a code page 437 line. A pass is 4096 lines of 80 bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_recording.h"
#include "host/line/cp437.h"
#include "host/linux/terminal/ncurses_terminal.h"
#include "loopback_door.h"
#include "paired_figures.h"

namespace quorvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLinesPerPass = 4096;

// 200, or QUORVANE_BENCH_PASSES (fewer for a run under callgrind).
int Passes() {
  const char* passes = std::getenv("QUORVANE_BENCH_PASSES");
  return passes && std::atoi(passes) > 0 ? std::atoi(passes) : 200;
}
const int kPasses = Passes();

// A menu-like line: 78 characters and CR LF.
ShortString MenuLine() {
  ShortString line;
  for (int i = 0; i < 78; ++i) line.push_back(static_cast<uint8_t>('A' + i % 26));
  line += "\r\n";
  return line;
}

constexpr double kBytesPerPass = kLinesPerPass * 80.0;

// The bytes a line is on the wire: as they are, or each as its UTF-8 form.
std::string WireLine(const ShortString& line, bool utf8) {
  std::string wire;
  for (int i = 0; i < line.size(); ++i) {
    const host::Utf8Form& form = host::Cp437Utf8Form(line[i]);
    if (utf8) {
      wire.append(reinterpret_cast<const char*>(form.bytes), form.size);
    } else {
      wire.push_back(static_cast<char>(line[i]));
    }
  }
  return wire;
}

// Reads and counts everything that arrives on `fd` until it closes.
class Counter {
 public:
  explicit Counter(int fd)
      : thread_([this, fd] {
          char buffer[65536];
          for (;;) {
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n <= 0) return;
            received_.fetch_add(static_cast<std::size_t>(n), std::memory_order_release);
          }
        }) {}
  ~Counter() { thread_.join(); }
  // Waits until `more` bytes beyond those waited for before have come.
  void WaitForMore(std::size_t more) {
    expected_ += more;
    while (received_.load(std::memory_order_acquire) < expected_) std::this_thread::yield();
  }

 private:
  std::atomic<std::size_t> received_{0};
  std::size_t expected_ = 0;
  std::thread thread_;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A door and, with a caller, the caller's counter: one pass writes the lines
// and waits until the caller has every byte.
class DoorWriter {
 public:
  explicit DoorWriter(LoopbackDoor::Caller caller, host::SysopTerminal* terminal = nullptr,
                      host::CharsetSetting charset = host::CharsetSetting::kCp437,
                      host::SessionRecorder* recorder = nullptr)
      : loopback_(caller, terminal, charset, recorder),
        utf8_(charset == host::CharsetSetting::kUtf8),
        recorder_(recorder) {
    if (loopback_.caller >= 0) counter_ = std::make_unique<Counter>(loopback_.caller);
  }
  ~DoorWriter() {
    if (loopback_.caller >= 0) shutdown(loopback_.caller, SHUT_RDWR);
    counter_.reset();
  }
  double PassSeconds(const ShortString& line) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kLinesPerPass; ++i) loopback_.door->io.DoorWrite(line);
    loopback_.machine->pc().FlushLines();
    loopback_.machine->pc().PresentScreen();
    if (recorder_) recorder_->Flush();  // as at the door's next wait
    if (counter_) counter_->WaitForMore(kLinesPerPass * WireLine(line, utf8_).size());
    return SecondsSince(start);
  }

 private:
  LoopbackDoor loopback_;
  bool utf8_;
  host::SessionRecorder* recorder_;
  std::unique_ptr<Counter> counter_;
};

// The reference: the same wire bytes written to a socket in 16 KiB blocks.
class PlainCopy {
 public:
  explicit PlainCopy(const std::string& wireLine) {
    ConnectedPair(writer_, reader_);
    counter_ = std::make_unique<Counter>(reader_);
    for (int i = 0; i < kLinesPerPass; ++i) block_ += wireLine;
  }
  ~PlainCopy() {
    close(writer_);
    counter_.reset();
    close(reader_);
  }
  double PassSeconds() {
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 0; at < block_.size();) {
      const std::size_t chunk = std::min<std::size_t>(16 * 1024, block_.size() - at);
      const ssize_t n = write(writer_, block_.data() + at, chunk);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    counter_->WaitForMore(block_.size());
    return SecondsSince(start);
  }

 private:
  int writer_ = -1;
  int reader_ = -1;
  std::unique_ptr<Counter> counter_;
  std::string block_;
};

// MB/s of each pass of the door and of the plain copy, and their ratio.
void BM_DoorWriteBesidePlainCopy(benchmark::State& state) {
  const ShortString line = MenuLine();
  DoorWriter door(LoopbackDoor::Caller::kConnected);
  PlainCopy plain(WireLine(line, false));
  PairedFigures rates(kPasses);
  for (auto _ : state) {
    const double doorSeconds = door.PassSeconds(line);
    const double plainSeconds = plain.PassSeconds();
    rates.Add(kBytesPerPass / doorSeconds / 1e6, kBytesPerPass / plainSeconds / 1e6);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytesPerPass));
  rates.Report(state, "door_MBps", "plain_MBps");
}
BENCHMARK(BM_DoorWriteBesidePlainCopy)
    ->Iterations(kPasses)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Menu text with the accented names (arg 0), or the chat's double line, every
// byte of it in the upper half (arg 1).
ShortString Cp437Line(bool box) {
  const std::string menu =
      " 2. Espa\xA4ol  3. T\x81rk\x87"
      "e  4. Fran\x87"
      "ais  Quorvane 1.0\xE1"
      "5 ";
  ShortString line;
  for (std::size_t i = 0; i < 78; ++i)
    line.push_back(box ? 0xCD : static_cast<uint8_t>(menu[i % menu.size()]));
  line += "\r\n";
  return line;
}

// Nanoseconds per door byte to a UTF-8 line beside a code page 437 line, the
// order alternating; and, as the part the wire alone takes, a plain copy of
// each wire stream in the same iteration (wire_ratio).
void BM_DoorWriteUtf8BesideCp437(benchmark::State& state) {
  const ShortString line = Cp437Line(state.range(0) != 0);
  state.SetLabel(state.range(0) ? "double line" : "menu text");
  DoorWriter cp437(LoopbackDoor::Caller::kConnected);
  DoorWriter utf8(LoopbackDoor::Caller::kConnected, nullptr, host::CharsetSetting::kUtf8);
  PlainCopy cp437Wire(WireLine(line, false));
  PlainCopy utf8Wire(WireLine(line, true));
  PairedFigures doors(kPasses), wires(kPasses);
  const double bytes = kLinesPerPass * static_cast<double>(line.size());
  bool utf8First = false;
  for (auto _ : state) {
    const auto [utf8Seconds, cp437Seconds] = InTurn(
        utf8First, [&] { return utf8.PassSeconds(line); }, [&] { return cp437.PassSeconds(line); });
    doors.Add(utf8Seconds / bytes * 1e9, cp437Seconds / bytes * 1e9);
    wires.Add(utf8Wire.PassSeconds(), cp437Wire.PassSeconds());
  }
  doors.Report(state, "utf8_ns_per_byte", "cp437_ns_per_byte");
  wires.Report(state, "utf8_wire_s", "cp437_wire_s", "wire_ratio");
}
BENCHMARK(BM_DoorWriteUtf8BesideCp437)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kPasses)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Nanoseconds per door byte with the session recorded (each byte into the
// cast as its UTF-8 form, the file written at the end of each pass, as at the
// door's next wait), each pass beside one of the same door unrecorded, the
// order alternating. Arg 0: ASCII menu lines; arg 1: menu text with accented
// names, two-byte forms in the cast.
void BM_DoorWriteRecordedBesideUnrecorded(benchmark::State& state) {
  const ShortString line = state.range(0) ? Cp437Line(false) : MenuLine();
  state.SetLabel(state.range(0) ? "accented menu text" : "ASCII menu lines");
  BenchRecording recording(false);
  DoorWriter recorded(LoopbackDoor::Caller::kConnected, nullptr, host::CharsetSetting::kCp437,
                      recording.recorder());
  DoorWriter unrecorded(LoopbackDoor::Caller::kConnected);
  PairedFigures costs(kPasses);
  const double bytes = kLinesPerPass * static_cast<double>(line.size());
  bool recordedFirst = false;
  for (auto _ : state) {
    const auto [recordedSeconds, unrecordedSeconds] = InTurn(
        recordedFirst, [&] { return recorded.PassSeconds(line); },
        [&] { return unrecorded.PassSeconds(line); });
    costs.Add(recordedSeconds / bytes * 1e9, unrecordedSeconds / bytes * 1e9);
  }
  costs.Report(state, "recorded_ns_per_byte", "unrecorded_ns_per_byte");
}
BENCHMARK(BM_DoorWriteRecordedBesideUnrecorded)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kPasses)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The sysop's terminal, when the benchmark is told to draw on the one it runs in.
class TerminalFromEnvironment {
 public:
  TerminalFromEnvironment() {
    if (!std::getenv("QUORVANE_BENCH_TERMINAL")) return;
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0 && !terminal_.Open(fd_, fd_)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~TerminalFromEnvironment() {
    if (fd_ < 0) return;
    terminal_.Close();
    close(fd_);
  }
  host::NcursesTerminal* get() { return fd_ >= 0 ? &terminal_ : nullptr; }

 private:
  host::NcursesTerminal terminal_;
  int fd_ = -1;
};

// Nanoseconds per byte of DoorWrite in one setting, each pass beside a pass
// of the headless door with its caller (ratio: the setting over headless).
void DoorWritePerByte(benchmark::State& state, LoopbackDoor::Caller caller, bool onTerminal) {
  TerminalFromEnvironment terminal;
  if (onTerminal && !terminal.get()) {
    state.SkipWithError("no terminal: run through bench/terminal_output_bench.py");
    return;
  }
  const ShortString line = MenuLine();
  DoorWriter headless(LoopbackDoor::Caller::kConnected);
  DoorWriter door(caller, onTerminal ? terminal.get() : nullptr);
  PairedFigures costs(kPasses);
  for (auto _ : state) {
    const double doorSeconds = door.PassSeconds(line);
    const double headlessSeconds = headless.PassSeconds(line);
    costs.Add(doorSeconds / kBytesPerPass * 1e9, headlessSeconds / kBytesPerPass * 1e9);
  }
  costs.Report(state, "ns_per_byte", "headless_ns_per_byte");
}
BENCHMARK_CAPTURE(DoorWritePerByte, local_screen_only, LoopbackDoor::Caller::kNone, false)
    ->Iterations(kPasses)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DoorWritePerByte, terminal_and_caller, LoopbackDoor::Caller::kConnected, true)
    ->Iterations(kPasses)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DoorWritePerByte, terminal_only, LoopbackDoor::Caller::kNone, true)
    ->Iterations(kPasses)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::bench
