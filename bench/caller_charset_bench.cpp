// The door's text to a caller whose line translates to UTF-8, beside the same
// text to a code page 437 line in the same run: each iteration writes the
// lines to one door and then to the other (the order alternating), and waits
// until the caller has all of it. Figures per door byte, so the UART's view
// is what is compared. The UTF-8 caller gets 2 or 3 bytes for each byte of
// the upper half; how much of the difference those bytes alone cost shows in
// a plain copy of each wire stream through a socket pair, in the same
// iteration ("wire_ratio").
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "loopback_door.h"

namespace quorvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLinesPerSample = 2048;

// 78 characters and CR LF: menu text with the accented names, or (`box`)
// the chat's double line, every byte of it in the upper half.
ShortString TextLine(bool box) {
  const std::string menu =
      " 2. Espa\xA4ol  3. T\x81rk\x87"
      "e  4. Fran\x87"
      "ais  Quorvane 1.0\xE1"
      "5 ";
  ShortString line;
  for (int i = 0; i < 78; ++i)
    line.push_back(box ? 0xCD
                       : static_cast<uint8_t>(menu[static_cast<std::size_t>(i) % menu.size()]));
  line += "\r\n";
  return line;
}

std::size_t Utf8Size(const ShortString& line) {
  std::size_t size = 0;
  for (int i = 0; i < line.size(); ++i) size += host::Cp437Utf8Form(line[i]).size;
  return size;
}

struct Caller {
  explicit Caller(host::CharsetSetting charset) : loopback(charset), counter(loopback.caller) {}
  ~Caller() {
    shutdown(loopback.caller, SHUT_RDWR);
    counter.Join();
  }
  // Nanoseconds per door byte for one sample.
  double Sample(const ShortString& line, std::size_t wireBytesPerLine) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kLinesPerSample; ++i) loopback.door->io.DoorWrite(line);
    loopback.machine->bridge(0).Flush();
    total += kLinesPerSample * wireBytesPerLine;
    counter.WaitFor(total);
    const double nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return nanos / (static_cast<double>(kLinesPerSample) * static_cast<double>(line.size()));
  }
  LoopbackDoor loopback;
  ByteCounter counter;
  std::size_t total = 0;
};

// The reference: the same wire bytes written straight to a socket.
struct PlainCopy {
  explicit PlainCopy(const std::string& wireLine) {
    ConnectedPair(writer, reader);
    counter = std::make_unique<ByteCounter>(reader);
    for (int i = 0; i < kLinesPerSample; ++i) block += wireLine;
  }
  ~PlainCopy() {
    close(writer);
    counter->Join();
    close(reader);
  }
  // Nanoseconds per door byte (`doorBytes` in the block).
  double Sample(std::size_t doorBytes) {
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 0; at < block.size();) {
      const std::size_t chunk = std::min<std::size_t>(16 * 1024, block.size() - at);
      const ssize_t n = write(writer, block.data() + at, chunk);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    total += block.size();
    counter->WaitFor(total);
    const double nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return nanos / static_cast<double>(doorBytes);
  }
  int writer = -1, reader = -1;
  std::unique_ptr<ByteCounter> counter;
  std::string block;
  std::size_t total = 0;
};

std::string Wire(const ShortString& line, bool utf8) {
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Figures(benchmark::State& state, const std::string& name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  state.counters[name + "_min"] = values.front();
  state.counters[name + "_median"] = Median(values);
  state.counters[name + "_max"] = values.back();
}

// Arg 0: menu text; 1: the chat's double line.
void BM_DoorWriteUtf8BesideCp437(benchmark::State& state) {
  const bool box = state.range(0) != 0;
  const ShortString line = TextLine(box);
  Caller cp437(host::CharsetSetting::kCp437);
  Caller utf8(host::CharsetSetting::kUtf8);
  PlainCopy cp437Copy(Wire(line, false));
  PlainCopy utf8Copy(Wire(line, true));
  const std::size_t doorBytes = static_cast<std::size_t>(kLinesPerSample) * line.size();
  std::vector<double> cp437Nanos, utf8Nanos, ratios, wireRatios;
  bool utf8First = false;
  for (auto _ : state) {
    double plain = 0, translated = 0, plainCopy = 0, translatedCopy = 0;
    if (utf8First) {
      translated = utf8.Sample(line, Utf8Size(line));
      translatedCopy = utf8Copy.Sample(doorBytes);
    }
    plain = cp437.Sample(line, line.size());
    plainCopy = cp437Copy.Sample(doorBytes);
    if (!utf8First) {
      translated = utf8.Sample(line, Utf8Size(line));
      translatedCopy = utf8Copy.Sample(doorBytes);
    }
    utf8First = !utf8First;
    cp437Nanos.push_back(plain);
    utf8Nanos.push_back(translated);
    ratios.push_back(translated / plain);
    wireRatios.push_back(translatedCopy / plainCopy);
  }
  state.SetLabel(box ? "double line" : "menu text");
  Figures(state, "cp437_ns_per_byte", cp437Nanos);
  Figures(state, "utf8_ns_per_byte", utf8Nanos);
  Figures(state, "ratio", ratios);
  Figures(state, "wire_ratio", wireRatios);
}
BENCHMARK(BM_DoorWriteUtf8BesideCp437)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::bench
