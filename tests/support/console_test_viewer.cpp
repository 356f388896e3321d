/*
 * Plays a console viewer against a door's Unix socket: it sends frames and gathers the replies.
 * The senders encode into a local buffer and pass it to SendRaw. Receive drains the socket without
 * blocking and sorts each decoded frame into the public fields, and the waiting methods poll
 * before calling it. Results pile up across calls, so a test clears `types` or `shellOutput`
 * itself before waiting for something new.
 */
#include "support/console_test_viewer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "host/linux/endpoint/console_directory.h"

namespace quorvane::testing {

namespace protocol = host::console_protocol;

ConsoleTestViewer::ConsoleTestViewer(const char* socketPath) {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  socklen_t length;
  connected_ = host::console_directory::MakeAddress(socketPath, address, length) &&
               connect(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

void ConsoleTestViewer::Close() {
  // The reset to -1 lets the destructor run after an explicit Close without closing the number
  // twice.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool ConsoleTestViewer::SendRaw(std::span<const uint8_t> bytes) {
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
  // test process. A partial send counts as failure too.
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool ConsoleTestViewer::Hello(uint8_t mode, uint8_t version) {
  uint8_t out[8];
  return SendRaw(std::span(out, protocol::EncodeHello(out, {version, mode})));
}

bool ConsoleTestViewer::Key(host::Keystroke key) {
  uint8_t out[8];
  return SendRaw(std::span(out, protocol::EncodeKey(out, key)));
}

bool ConsoleTestViewer::Frame(uint8_t type, std::span<const uint8_t> payload) {
  uint8_t out[protocol::kMaxFrame];
  return SendRaw(std::span(out, protocol::EncodeFrame(out, type, payload)));
}

bool ConsoleTestViewer::Receive() {
  uint8_t bytes[65536];
  for (;;) {
    const ssize_t got = recv(fd_, bytes, sizeof(bytes), MSG_DONTWAIT);
    if (got == 0) return open_ = false;
    if (got < 0) return open_;
    std::span<const uint8_t> input(bytes, static_cast<std::size_t>(got));
    protocol::Frame frame;
    // One read can hold several frames, so the same input is fed until no further frame comes out.
    while (reader_.Feed(input, frame) == protocol::FrameReader::Result::kFrame) {
      types.push_back(frame.type);
      switch (frame.type) {
        case protocol::frame::kScreen:
          protocol::DecodeScreen(frame, screen);
          break;
        case protocol::frame::kChanges:
          protocol::DecodeChanges(frame, screen);
          break;
        case protocol::frame::kInfo:
          protocol::DecodeInfo(frame, info);
          break;
        case protocol::frame::kShellOut:
          shellOutput.append(frame.payload.begin(), frame.payload.end());
          break;
        case protocol::frame::kEnd:
          exitCode = frame.payload[0];
          text.assign(frame.payload.begin() + 1, frame.payload.end());
          break;
        case protocol::frame::kError:
          text.assign(frame.payload.begin(), frame.payload.end());
          break;
        default:
          break;
      }
    }
  }
}

bool ConsoleTestViewer::WaitReadable(int timeoutMillis) {
  pollfd readable{fd_, POLLIN, 0};
  // poll takes a negative timeout as "wait forever", hence the clamp to 0. A hangup also counts as
  // readable, so the Receive that follows can notice the close.
  return poll(&readable, 1, std::max(timeoutMillis, 0)) > 0;
}

bool ConsoleTestViewer::ReceiveSome(int timeoutMillis) {
  if (!open_ || !WaitReadable(timeoutMillis)) return false;
  Receive();
  return true;
}

bool ConsoleTestViewer::ReceiveUntil(uint8_t type, int timeoutMillis) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  std::size_t seen = 0;
  for (;;) {
    // Frames that arrived before the call count as well. `seen` keeps its place between rounds, so
    // each type is compared once, and the last frames are checked before a closed connection ends
    // the wait.
    for (; seen < types.size(); ++seen) {
      if (types[seen] == type) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        giveUp - std::chrono::steady_clock::now());
    if (!open_ || left.count() <= 0 || !WaitReadable(static_cast<int>(left.count()))) return false;
    Receive();
  }
}

bool ConsoleTestViewer::ReceiveShellOutput(const std::string& wanted, int timeoutMillis) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  for (;;) {
    // Searches all the output so far, so text split over several frames is still found.
    if (shellOutput.find(wanted) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        giveUp - std::chrono::steady_clock::now());
    if (!open_ || left.count() <= 0 || !WaitReadable(static_cast<int>(left.count()))) return false;
    Receive();
  }
}

}  // namespace quorvane::testing
