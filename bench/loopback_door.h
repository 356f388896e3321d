#pragma once
// A door with its caller on a loopback TCP connection, for the serial
// benchmarks: a real clock, a poll() waiter over the line's descriptors, the
// emulated PC with the door on top, COM1 opened at 115200 bit/s (in the
// caller's character set given), and the caller's end of the connection. Without a caller the door
// is local only; with a terminal the local screen is shown on it; with a
// recording the line is tapped and the recording written out before each
// wait, as the Linux host does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include "door/door.h"
#include "host/host.h"
#include "host/linux/lines/fd_line.h"
#include "host/linux/recording/session_recorder.h"
#include "pc/machine.h"

namespace quorvane::bench {

class RealClock : public host::Clock {
 public:
  int64_t MonotonicMicros() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
  }
  host::TimeOfDay LocalTime() override {
    const time_t seconds = time(nullptr);
    tm local{};
    localtime_r(&seconds, &local);
    return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
            static_cast<uint8_t>(local.tm_sec), 0};
  }
};

// Blocks on the lines' descriptors until the deadline, as the Linux host does.
class PollWaiter : public host::Waiter {
 public:
  PollWaiter(host::Host& host, RealClock& clock) : host_(host), clock_(clock) {}
  void WaitUntil(int64_t deadlineMicros) override {
    ++waits;
    if (recorder) recorder->Flush();
    pollfd fds[8];
    int count = 0;
    for (host::SerialLine* line : host_.lines) {
      if (!line) continue;
      if (line->WaitDescriptor() >= 0) fds[count++] = {line->WaitDescriptor(), POLLIN, 0};
      if (line->OutputPending() && line->OutputDescriptor() >= 0)
        fds[count++] = {line->OutputDescriptor(), POLLOUT, 0};
    }
    const int64_t left = deadlineMicros - clock_.MonotonicMicros();
    if (left <= 0) return;
    poll(fds, static_cast<nfds_t>(count), static_cast<int>((left + 999) / 1000));
  }
  long waits = 0;
  host::SessionRecorder* recorder = nullptr;

 private:
  host::Host& host_;
  RealClock& clock_;
};

inline void ConnectedPair(int& doorSide, int& callerSide) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener, 1);
  socklen_t size = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  callerSide = socket(AF_INET, SOCK_STREAM, 0);
  connect(callerSide, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  doorSide = accept(listener, nullptr, nullptr);
  close(listener);
  const int on = 1;
  setsockopt(callerSide, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  setsockopt(doorSide, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

struct LoopbackDoor {
  enum class Caller { kConnected, kNone };
  explicit LoopbackDoor(Caller withCaller = Caller::kConnected,
                        host::SysopTerminal* terminal = nullptr,
                        host::CharsetSetting charset = host::CharsetSetting::kCp437,
                        host::SessionRecorder* recorder = nullptr) {
    host.clock = &clock;
    host.waiter = &waiter;
    host.terminal = terminal;
    host.stopRequested = &stop;
    if (withCaller == Caller::kNone) {
      Start();
      return;
    }
    int doorSide = -1;
    ConnectedPair(doorSide, caller);
    line = std::make_unique<host::FdLine>(clock, "COM1", false, doorSide);
    line->UseCharset(charset, charset != host::CharsetSetting::kCp437, nullptr);
    if (recorder) {
      line->Tap(recorder->TapFor(1));
      waiter.recorder = recorder;
    }
    host.lines[0] = line.get();
    Start();
    door->session.comPort = 1;
    door->session.baudRate = 115200;
    door->serial.OpenPort(1, 0);
    door->serial.ConfigurePort(115200, 8, 0, 1);
  }
  ~LoopbackDoor() {
    door.reset();
    machine.reset();
    line.reset();
    if (caller >= 0) close(caller);
  }

  // The screen and clock as the start-up leaves them.
  void Start() {
    machine = std::make_unique<pc::Machine>(host);
    const char* argv[] = {"quorvane"};
    door = std::make_unique<Door>(machine->pc(), ProgramArguments::From(1, argv));
    const host::TimeOfDay now = door->console.TimeOfDay();
    door->session.sessionStart = {now.hour, now.minute, now.second};
    door->console.SetWindow(1, 1, 80, 23);
    door->statusLine.UpdateStatusLine(true);
  }

  RealClock clock;
  host::Host host;
  PollWaiter waiter{host, clock};
  volatile std::sig_atomic_t stop = 0;
  std::unique_ptr<host::FdLine> line;
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<Door> door;
  int caller = -1;
};

}  // namespace quorvane::bench
