// The sysop's console endpoint: a presented screen to an attached viewer's
// copy of it, beside a plain send of the same bytes through a Unix socket
// pair, update by update, interleaved. Also shows that the endpoint's side
// (presenting, sending, taking the viewer's keys) allocates nothing.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "allocation_counter.h"
#include "host/linux/endpoint/console_endpoint.h"
#include "host/sim/simulated_host.h"
#include "host/sysop_protocol/console_protocol.h"
#include "paired_figures.h"
#include "support/console_test_viewer.h"
#include "support/temp_dir.h"

namespace quorvane::bench {
namespace {

namespace protocol = host::console_protocol;
using Clock = std::chrono::steady_clock;

constexpr int kUpdates = 1000;

double Micros(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const std::size_t at =
      static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

// What the waiter does for the endpoint: one look at its descriptors.
void Service(host::ConsoleEndpoint& endpoint) {
  pollfd fds[host::ConsoleEndpoint::kMaxPollDescriptors];
  const int count = endpoint.PollDescriptors(fds, host::ConsoleEndpoint::kMaxPollDescriptors);
  poll(fds, static_cast<nfds_t>(count), 0);
  endpoint.HandleEvents(fds, count);
}

void BM_ScreenUpdateToViewer(benchmark::State& state) {
  testing::TempDir temp;
  host::SimulatedHost sim;
  sim.SetAttached(false);
  sim.SetEnv("QUORVANE_CONSOLE_DIR", temp / "console");
  host::ConsoleEndpoint endpoint(sim, sim, sim, sim.host().lines);
  if (!endpoint.Start()) {
    state.SkipWithError("no console socket");
    return;
  }
  uint8_t cells[protocol::kCellBytes];
  for (std::size_t i = 0; i < sizeof(cells); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  host::ScreenImage image;
  image.cells = cells;
  endpoint.Present(image);
  testing::ConsoleTestViewer viewer(endpoint.socketPath());
  Service(endpoint);
  viewer.Hello(protocol::kModeAttach);
  Service(endpoint);
  viewer.ReceiveUntil(protocol::frame::kScreen, 10'000);

  int reference[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, reference);
  uint8_t frame[protocol::kMaxFrame];
  uint8_t back[protocol::kMaxFrame];

  PairedFigures figures(kUpdates);
  std::vector<double> door;
  door.reserve(kUpdates);
  std::size_t allocations = 0;
  int row = 0;
  for (auto _ : state) {
    // One row of the screen rewritten, as a line of the door's output does.
    for (int column = 0; column < 80; ++column)
      cells[2 * (row * 80 + column)] =
          static_cast<uint8_t>('A' + (row + column + door.size()) % 26);
    row = (row + 1) % 23;
    protocol::Screen before = viewer.screen;
    const std::size_t updates = viewer.types.size();

    const Clock::time_point start = Clock::now();
    const std::size_t allocated = AllocationCount();
    endpoint.Present(image);
    allocations += AllocationCount() - allocated;
    while (viewer.types.size() == updates && viewer.ReceiveSome(10'000)) {
    }
    const double doorMicros = Micros(Clock::now() - start);
    door.push_back(doorMicros);

    // The same bytes as a plain frame through a socket pair, read back whole.
    protocol::Screen after;
    after.Assign(image);
    const std::size_t size = protocol::EncodeUpdate(frame, before, after);
    const Clock::time_point plainStart = Clock::now();
    [[maybe_unused]] const ssize_t sent = send(reference[0], frame, size, 0);
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = recv(reference[1], back + got, size - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    figures.Add(doorMicros, Micros(Clock::now() - plainStart));

    const std::size_t serviced = AllocationCount();
    Service(endpoint);
    allocations += AllocationCount() - serviced;
  }
  close(reference[0]);
  close(reference[1]);
  if (!(viewer.screen == [&] {
        protocol::Screen shown;
        shown.Assign(image);
        return shown;
      }()))
    state.SkipWithError("the viewer's screen is not the door's");
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["door_p99_us"] = Percentile(door, 0.99);
  figures.Report(state, "door_us", "plain_us");
  if (allocations) state.SkipWithError("the endpoint allocated on the heap");
}
BENCHMARK(BM_ScreenUpdateToViewer)->Iterations(kUpdates)->Unit(benchmark::kMicrosecond);

// A viewer that attaches, types a key and detaches, again and again: the
// endpoint's side of it (accepting, greeting with INFO and SCREEN, the key,
// the close) beside a plain accept and close on a Unix socket of its own.
void BM_ViewerAttachesTypesAndLeaves(benchmark::State& state) {
  testing::TempDir temp;
  host::SimulatedHost sim;
  sim.SetAttached(false);
  sim.SetEnv("QUORVANE_CONSOLE_DIR", temp / "console");
  host::ConsoleEndpoint endpoint(sim, sim, sim, sim.host().lines);
  const int plain = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", (temp / "plain").c_str());
  if (!endpoint.Start() || bind(plain, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ||
      listen(plain, 4)) {
    state.SkipWithError("no sockets");
    return;
  }
  PairedFigures figures(kUpdates);
  std::size_t allocations = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::size_t counted = 0;
    {
      testing::ConsoleTestViewer viewer(endpoint.socketPath());
      const std::size_t accepting = AllocationCount();
      Service(endpoint);
      counted += AllocationCount() - accepting;
      viewer.Hello(protocol::kModeAttach);
      viewer.Key({'y', 0x15});
      host::Keystroke key;
      int from = -1;
      const std::size_t greeting = AllocationCount();
      while (!endpoint.TakeKey(key, from)) Service(endpoint);
      counted += AllocationCount() - greeting;
    }
    const std::size_t closing = AllocationCount();
    while (endpoint.viewerCount() > 0) Service(endpoint);
    counted += AllocationCount() - closing;
    allocations += counted;
    const double endpointMicros = Micros(Clock::now() - start);

    const Clock::time_point plainStart = Clock::now();
    {
      testing::ConsoleTestViewer viewer((temp / "plain").c_str());
      int accepted = -1;
      while ((accepted = accept4(plain, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
      }
      close(accepted);
    }
    figures.Add(endpointMicros, Micros(Clock::now() - plainStart));
  }
  close(plain);
  state.counters["allocations"] = static_cast<double>(allocations);
  figures.Report(state, "endpoint_us", "plain_us");
  if (allocations) state.SkipWithError("the endpoint allocated on the heap");
}
BENCHMARK(BM_ViewerAttachesTypesAndLeaves)->Iterations(kUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane::bench
