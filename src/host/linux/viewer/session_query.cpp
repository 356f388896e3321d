#include "host/linux/viewer/session_query.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "host/linux/viewer/console_socket.h"
#include "host/sysop_protocol/console_protocol.h"

namespace quorvane::host::viewer {
namespace {

namespace protocol = console_protocol;

struct Pending {
  int fd = -1;
  bool gone = false;  // nothing listens any more: the door has just ended
  SessionAnswer answer;
  protocol::FrameReader reader;
};

// The monotonic clock keeps the deadline right when the wall clock is set; 12 s and 345,678,901 ns
// give 12345.
int64_t NowMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void Ask(Pending& pending, const console_directory::Session& session) {
  pending.answer.pid = session.pid;
  pending.fd = ConnectConsole(session.socketPath, true, 0);
  if (pending.fd < 0) {
    pending.gone = errno == ECONNREFUSED || errno == ENOENT;
    return;
  }
  uint8_t hello[protocol::kHeaderBytes + 2];
  const std::size_t length =
      protocol::EncodeHello(hello, {protocol::kVersion, protocol::kModeQuery});
  // Five bytes always fit into a fresh socket's buffer.
  if (!SendAll(pending.fd, hello, length)) {
    close(pending.fd);
    pending.fd = -1;
  }
}

void Finish(Pending& pending) {
  close(pending.fd);
  pending.fd = -1;
}

// Reads what the door sent; the answer is settled at its first frame.
void Read(Pending& pending) {
  uint8_t bytes[4096];
  const ssize_t got = read(pending.fd, bytes, sizeof(bytes));
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of stream or a read error before a whole frame leaves the kind at its initial kNoAnswer.
  if (got <= 0) return Finish(pending);
  std::span<const uint8_t> input(bytes, static_cast<std::size_t>(got));
  protocol::Frame frame;
  const protocol::FrameReader::Result result = pending.reader.Feed(input, frame);
  // The descriptor stays open here, so the next poll round feeds the reader the rest of the frame.
  if (result == protocol::FrameReader::Result::kNeedMore) return;
  std::string_view text;
  if (result == protocol::FrameReader::Result::kFrame &&
      protocol::DecodeInfo(frame, pending.answer.info)) {
    pending.answer.kind = SessionAnswer::Kind::kInfo;
  } else if (result == protocol::FrameReader::Result::kFrame &&
             protocol::DecodeError(frame, text)) {
    pending.answer.kind = SessionAnswer::Kind::kRefused;
    pending.answer.problem = text;
  }
  Finish(pending);
}

}  // namespace

std::vector<SessionAnswer> QuerySessions(const std::vector<console_directory::Session>& sessions,
                                         int timeoutMillis) {
  const std::size_t count = sessions.size();
  // Each reader holds a whole frame: too large for the stack in the dozens.
  const std::unique_ptr<Pending[]> pending(new Pending[count]);
  for (std::size_t i = 0; i < count; ++i) Ask(pending[i], sessions[i]);

  const int64_t deadline = NowMillis() + timeoutMillis;
  // Rebuilt each round from the open descriptors, with owners mapping back: if session 1 of 0, 1,
  // 2 is settled, owners is {0, 2} and slot 1 belongs to session 2.
  std::vector<pollfd> fds;
  std::vector<std::size_t> owners;
  for (;;) {
    fds.clear();
    owners.clear();
    for (std::size_t i = 0; i < count; ++i) {
      if (pending[i].fd < 0) continue;
      fds.push_back({pending[i].fd, POLLIN, 0});
      owners.push_back(i);
    }
    // One deadline covers all doors: with a 2000 ms limit, a round starting after 1500 ms polls
    // for at most 500.
    const int64_t left = deadline - NowMillis();
    if (fds.empty() || left <= 0) break;
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    for (std::size_t slot = 0; ready > 0 && slot < fds.size(); ++slot)
      if (fds[slot].revents) Read(pending[owners[slot]]);
  }

  std::vector<SessionAnswer> answers;
  for (std::size_t i = 0; i < count; ++i) {
    // Doors still silent at the deadline are closed here and keep kNoAnswer.
    if (pending[i].fd >= 0) Finish(pending[i]);
    if (!pending[i].gone) answers.push_back(pending[i].answer);
  }
  return answers;
}

}  // namespace quorvane::host::viewer
