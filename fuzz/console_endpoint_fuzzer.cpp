// The door's console endpoint on a real Unix socket in the scratch directory,
// with one honest viewer among hostile connections, in virtual time.
//
// The honest viewer attaches first and keeps to the protocol: keys with a
// running count, SIZE, its shell's input while a shell runs, and it reads
// often enough never to stall. Hostile connections come and go and send
// anything: raw bytes, frames of any type, HELLOs of either mode. The door
// presents changing screens, takes keys, and runs shells on a viewer with
// output of its own. The first byte and the next ones up to a NUL are the
// caller's name in INFO; then each event is a byte, its low four bits the
// kind (see Event), the high four its argument, with what the kind takes.
//
// Asserted: every byte any connection receives parses as frames of the
// door's types that decode; the honest viewer is never refused or dropped,
// sees no screen update inside a shell, and its keys reach the door all and
// in order; the shell gets only what the viewer typed into it, in order;
// and once the events are over and everything is read, the honest viewer's
// screen is the door's last.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/reader_harness.h"
#include "fuzz/scratch_directory.h"
#include "host/linux/endpoint/console_endpoint.h"
#include "host/sim/simulated_host.h"
#include "host/sysop_protocol/console_protocol.h"

namespace {

namespace protocol = quorvane::host::console_protocol;
using quorvane::host::ConsoleEndpoint;
using quorvane::host::Keystroke;
using quorvane::host::SimulatedHost;

constexpr int kMaxHostile = 10;
constexpr int kHonestSlot = 0;  // the first connection of a fresh endpoint
constexpr int64_t kTimeStep = 250'000;
// The honest viewer reads at least this often, well inside the stall limit.
constexpr int64_t kReadEvery = ConsoleEndpoint::kStallMicros / 2;
constexpr int kDrainRounds = 2000;
// Virtual time stops short of the simulated host's own limit.
constexpr int64_t kLatest = SimulatedHost::kTimeLimit / 2;

enum Event : uint8_t {
  kHonestKeys,  // 1..16 keys
  kHonestSize,  // columns, rows
  kHonestRead,
  kHonestShellIn,    // a length byte (0..63), then the bytes
  kTimePasses,       // argument x 250 ms
  kDoorDraws,        // argument + 1 cells: two bytes each
  kDoorCursor,       // column, row; argument bit 0 blanks the video
  kDoorTakesKeys,    // argument x 8 keys, 0 for all
  kDoorBeginsShell,  // on the viewer in the argument's slot (mostly the honest one)
  kDoorShellOut,     // a length byte (x 40)
  kDoorEndsShell,
  kHostileConnects,
  kHostileSendsRaw,    // connection by the argument; a length byte (0..31), the bytes
  kHostileSendsFrame,  // connection; type, length (0..7), payload
  kHostileReads,
  kHostileCloses,
};

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "console endpoint: %s\n", what);
  std::abort();
}

// A viewer's end of a connection: what it sends waits here until the socket
// takes it; what it receives is read as frames and decoded.
class Connection {
 public:
  explicit Connection(const char* path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) Close();
  }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Queue(const uint8_t* bytes, std::size_t count) {
    out_.append(reinterpret_cast<const char*>(bytes), count);
    Flush();
  }
  void QueueFrame(uint8_t type, std::span<const uint8_t> payload) {
    uint8_t frame[protocol::kHeaderBytes + 256];
    Queue(frame, protocol::EncodeFrame(frame, type, payload));
  }
  void Flush() {
    while (fd_ >= 0 && !out_.empty()) {
      const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) closedByDoor = true;
        return;
      }
      out_.erase(0, static_cast<std::size_t>(sent));
    }
  }
  bool sending() const { return fd_ >= 0 && !out_.empty(); }

  // Everything that has arrived; returns how many bytes.
  std::size_t Receive() {
    std::size_t total = 0;
    while (fd_ >= 0) {
      uint8_t bytes[8192];
      const ssize_t got = recv(fd_, bytes, sizeof(bytes), MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closedByDoor = true;
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
      std::span<const uint8_t> input(bytes, static_cast<std::size_t>(got));
      for (;;) {
        protocol::Frame frame;
        const auto result = reader_.Feed(input, frame);
        Require(result != protocol::FrameReader::Result::kMalformed, "the door sent a bad frame");
        if (result == protocol::FrameReader::Result::kNeedMore) break;
        Take(frame);
      }
    }
    return total;
  }

  protocol::Screen screen;
  bool sawScreen = false;
  bool inShell = false;
  bool sawError = false;
  std::string error;  // the text of the last ERROR
  bool sawEnd = false;
  bool closedByDoor = false;
  int shells = 0;

 private:
  void Take(const protocol::Frame& frame) {
    protocol::SessionInfo info;
    std::string_view text;
    uint8_t code = 0;
    switch (frame.type) {
      case protocol::frame::kInfo:
        Require(protocol::DecodeInfo(frame, info), "an INFO that does not decode");
        return;
      case protocol::frame::kScreen:
        Require(!inShell, "a SCREEN inside a shell");
        Require(protocol::DecodeScreen(frame, screen), "a SCREEN that does not decode");
        sawScreen = true;
        return;
      case protocol::frame::kChanges:
        Require(!inShell, "CHANGES inside a shell");
        Require(sawScreen, "CHANGES before any SCREEN");
        Require(protocol::DecodeChanges(frame, screen), "CHANGES that do not decode");
        return;
      case protocol::frame::kShellBegin:
        Require(protocol::DecodeEmpty(frame) && !inShell, "a SHELL_BEGIN out of place");
        inShell = true;
        ++shells;
        return;
      case protocol::frame::kShellOut:
        Require(inShell && !frame.payload.empty(), "a SHELL_OUT out of place");
        return;
      case protocol::frame::kShellEnd:
        Require(protocol::DecodeEmpty(frame) && inShell, "a SHELL_END out of place");
        inShell = false;
        return;
      case protocol::frame::kEnd:
        Require(protocol::DecodeEnd(frame, code, text), "an END that does not decode");
        sawEnd = true;
        return;
      case protocol::frame::kError:
        Require(protocol::DecodeError(frame, text), "an ERROR that does not decode");
        error.assign(text);
        sawError = true;
        return;
      default:
        Require(false, "a viewer's frame type from the door");
    }
  }

  int fd_ = -1;
  std::string out_;
  protocol::FrameReader reader_;
};

class Facts : public quorvane::host::SessionFactsSource {
 public:
  explicit Facts(std::string_view caller) : caller_(caller) {}
  void Describe(quorvane::host::SessionFacts& facts) override {
    std::snprintf(facts.caller, sizeof(facts.caller), "%.*s", static_cast<int>(caller_.size()),
                  caller_.data());
    std::snprintf(facts.bbs, sizeof(facts.bbs), "GAP");
    facts.minutesOn = 3;
    facts.minutesLeft = 57;
  }

 private:
  std::string_view caller_;
};

// The door's shell: what the honest viewer typed into it.
class Shell : public quorvane::host::ConsoleShell {
 public:
  void Input(std::span<const uint8_t> bytes) override {
    if (onHonest) typed.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void Resize(protocol::TerminalSize) override {}
  void ViewerGone() override { running = false; }

  bool running = false;
  bool onHonest = false;
  std::string typed;
};

class Run {
 public:
  Run(const uint8_t* data, std::size_t size) : data_(data), size_(size) {
    static const std::string directory = quorvane::fuzzing::Scratch().path() + "/console";
    sim_.SetEnv("QUORVANE_CONSOLE_DIR", directory);
    sim_.SetAttached(false);
    for (int i = 0; i < protocol::kCells; ++i) {
      cells_[2 * i] = ' ';
      cells_[2 * i + 1] = 0x07;
    }
    image_.cells = cells_;
  }

  void Go() {
    const std::size_t nameEnd = Find(0);
    Facts facts(std::string_view(reinterpret_cast<const char*>(data_), nameEnd));
    at_ = nameEnd + 1;
    ConsoleEndpoint& endpoint = endpoint_.emplace(sim_, sim_, sim_, sim_.host().lines);
    endpoint.SetFactsSource(&facts);
    Require(endpoint.Start(), "the endpoint did not start");
    endpoint.Present(image_);
    honest_.emplace(endpoint.socketPath());
    const uint8_t hello[] = {protocol::kVersion, protocol::kModeAttach};
    honest_->QueueFrame(protocol::frame::kHello, hello);
    Service();
    HonestRead();
    Require(honest_->sawScreen, "the honest viewer was not greeted");
    while (at_ < size_) Step(data_[at_++]);
    Finish();
    endpoint.SetFactsSource(nullptr);
    for (auto& hostile : hostile_) hostile.reset();
    honest_.reset();
    endpoint_.reset();
  }

 private:
  std::size_t Find(uint8_t byte) const {
    std::size_t i = 0;
    while (i < size_ && data_[i] != byte) ++i;
    return i;
  }
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

  void Service() {
    pollfd fds[ConsoleEndpoint::kMaxPollDescriptors];
    const int count = endpoint_->PollDescriptors(fds, ConsoleEndpoint::kMaxPollDescriptors);
    // The fuzzer's own timer signal may cut a poll short.
    int ready;
    do {
      ready = poll(fds, static_cast<nfds_t>(count), 0);
    } while (ready < 0 && errno == EINTR);
    Require(ready >= 0, "poll failed");
    endpoint_->HandleEvents(fds, count);
  }

  std::size_t HonestRead() {
    honest_->Flush();
    const std::size_t got = honest_->Receive();
    if (honest_->sawError || honest_->closedByDoor) {
      std::fprintf(stderr, "console endpoint: %s\n", honest_->error.c_str());
      Require(false, "the honest viewer was let go");
    }
    lastHonestRead_ = sim_.now();
    return got;
  }

  void TakeKeys(int most) {
    Keystroke key;
    int viewer = -1;
    for (int taken = 0; (most == 0 || taken < most) && endpoint_->TakeKey(key, viewer); ++taken) {
      if (viewer != kHonestSlot) continue;
      Require(key.ascii == (keysTaken_ & 0xFF) && key.scan == ((keysTaken_ >> 8) & 0xFF),
              "the honest viewer's keys out of order");
      ++keysTaken_;
      Require(keysTaken_ <= keysSent_, "a key the honest viewer never sent");
    }
  }

  Connection* Hostile(uint8_t argument) {
    auto& hostile = hostile_[argument % kMaxHostile];
    return hostile && hostile->open() ? &*hostile : nullptr;
  }

  void Step(uint8_t event) {
    const uint8_t argument = event >> 4;
    switch (static_cast<Event>(event & 15)) {
      case kHonestKeys: {
        uint8_t frames[16 * (protocol::kHeaderBytes + 2)];
        std::size_t used = 0;
        for (int i = 0; i <= argument; ++i, ++keysSent_) {
          const Keystroke key{static_cast<uint8_t>(keysSent_ & 0xFF),
                              static_cast<uint8_t>((keysSent_ >> 8) & 0xFF)};
          used += protocol::EncodeKey(std::span(frames + used, sizeof(frames) - used), key);
        }
        honest_->Queue(frames, used);
        break;
      }
      case kHonestSize: {
        uint8_t frame[protocol::kHeaderBytes + 4];
        const protocol::TerminalSize size{static_cast<uint16_t>(Next() + 1),
                                          static_cast<uint16_t>(Next() + 1)};
        honest_->Queue(frame, protocol::EncodeSize(frame, size));
        break;
      }
      case kHonestRead:
        HonestRead();
        break;
      case kHonestShellIn: {
        std::size_t length = Next() % 64;
        if (length > size_ - at_) length = size_ - at_;
        if (honest_->inShell && length > 0) {
          honest_->QueueFrame(protocol::frame::kShellIn, std::span(data_ + at_, length));
          shellSent_.append(reinterpret_cast<const char*>(data_ + at_), length);
        }
        at_ += length;
        break;
      }
      case kTimePasses:
        if (sim_.now() + argument * kTimeStep - lastHonestRead_ >= kReadEvery) {
          HonestRead();
          Service();
        }
        if (sim_.now() < kLatest) sim_.WaitUntil(sim_.now() + argument * kTimeStep);
        break;
      case kDoorDraws:
        for (int i = 0; i <= argument; ++i) {
          const uint8_t low = Next();
          const uint8_t character = Next();
          const int cell = (low | (character & 7) << 8) % protocol::kCells;
          cells_[2 * cell] = character;
          cells_[2 * cell + 1] = static_cast<uint8_t>(low ^ character);
        }
        endpoint_->Present(image_);
        break;
      case kDoorCursor:
        image_.cursorColumn = Next() % 81;
        image_.cursorRow = Next() % 26;
        image_.videoEnabled = !(argument & 1);
        image_.cursorShape = argument & 2 ? 0x2000 : 0x0607;
        endpoint_->Present(image_);
        break;
      case kDoorTakesKeys:
        TakeKeys(argument * 8);
        break;
      case kDoorBeginsShell:
        if (!shell_.running) {
          const int viewer = argument < 12 ? kHonestSlot : argument % ConsoleEndpoint::kMaxViewers;
          shell_.running = endpoint_->BeginShell(viewer, shell_);
          shell_.onHonest = viewer == kHonestSlot;
        }
        break;
      case kDoorShellOut:
        if (shell_.running) {
          uint8_t bytes[protocol::kMaxPayload];
          std::size_t length = Next() * 40u;
          if (length > endpoint_->ShellRoom()) length = endpoint_->ShellRoom();
          for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
          if (length > 0)
            Require(endpoint_->SendShellOutput(std::span(bytes, length)),
                    "shell output refused within its room");
        }
        break;
      case kDoorEndsShell:
        if (shell_.running) endpoint_->EndShell();
        shell_.running = false;
        break;
      case kHostileConnects:
        for (auto& hostile : hostile_) {
          if (hostile && hostile->open()) continue;
          hostile.emplace(endpoint_->socketPath());
          break;
        }
        break;
      case kHostileSendsRaw: {
        std::size_t length = Next() % 32;
        if (length > size_ - at_) length = size_ - at_;
        if (Connection* hostile = Hostile(argument)) hostile->Queue(data_ + at_, length);
        at_ += length;
        break;
      }
      case kHostileSendsFrame: {
        const uint8_t type = Next();
        std::size_t length = Next() % 8;
        if (length > size_ - at_) length = size_ - at_;
        if (Connection* hostile = Hostile(argument))
          hostile->QueueFrame(type, std::span(data_ + at_, length));
        at_ += length;
        break;
      }
      case kHostileReads:
        if (Connection* hostile = Hostile(argument)) hostile->Receive();
        break;
      case kHostileCloses:
        if (Connection* hostile = Hostile(argument)) hostile->Close();
        break;
    }
    Service();
  }

  // The shell ends; the honest viewer and the door go on until neither has
  // anything more for the other.
  void Finish() {
    if (shell_.running) endpoint_->EndShell();
    shell_.running = false;
    int quiet = 0;
    for (int round = 0; round < kDrainRounds && quiet < 3; ++round) {
      const uint32_t before = keysTaken_;
      Service();
      TakeKeys(0);
      const std::size_t got = HonestRead();
      const bool idle = got == 0 && !honest_->sending() && keysTaken_ == before;
      quiet = idle ? quiet + 1 : 0;
    }
    Require(quiet >= 3, "the honest viewer and the door never settled");
    Require(keysTaken_ == keysSent_, "the honest viewer's keys lost");
    Require(!honest_->inShell, "the honest viewer left in a shell");
    protocol::Screen last;
    last.Assign(image_);
    Require(honest_->screen == last, "the honest viewer's screen is not the door's last");
    // The shell got only what was typed into it, in order.
    std::size_t matched = 0;
    for (const char c : shell_.typed) {
      while (matched < shellSent_.size() && shellSent_[matched] != c) ++matched;
      Require(matched < shellSent_.size(), "the shell got what the viewer never typed");
      ++matched;
    }
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  SimulatedHost sim_;
  uint8_t cells_[protocol::kCellBytes];
  quorvane::host::ScreenImage image_;
  std::optional<ConsoleEndpoint> endpoint_;
  std::optional<Connection> honest_;
  std::optional<Connection> hostile_[kMaxHostile];
  Shell shell_;
  std::string shellSent_;
  uint32_t keysSent_ = 0;
  uint32_t keysTaken_ = 0;
  int64_t lastHonestRead_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::make_unique<Run>(data, size)->Go();
  return 0;
}
