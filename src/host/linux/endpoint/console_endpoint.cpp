/*
 * Serves the sysop's console over a Unix socket: it accepts viewers, sends them the door's screen,
 * queues their keys and can lend one of them to a shell. Data comes in through HandleEvents() to
 * Read() and HandleFrame(), and goes out through Append() into a fixed buffer per viewer that
 * Flush() empties. Flush() also decides what follows once that buffer is empty, so changing a
 * viewer's phase or owed flags and then flushing is how work is handed on. Close() can run inside
 * Read() or Flush(), so callers check the phase again afterwards. The key queue, the scratch frame
 * and the screen copy are shared by the viewers.
 */
#include "host/linux/endpoint/console_endpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/linux/endpoint/console_directory.h"
#include "host/linux/endpoint/line_description.h"
#include "host/linux/terminal/terminal_rescue.h"

namespace quorvane::host {
namespace {

namespace protocol = console_protocol;

constexpr int kBacklog = 16;
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kKeyFrame = protocol::kHeaderBytes + 2;  // and a HELLO
constexpr const char* kEndedText = "The door has ended.";

// Lets Flush() skip a viewer that already shows the presented image; a moved cursor or a switch of
// video counts as a change even when the cells are equal.
bool SameImage(const protocol::Screen& screen, const ScreenImage& image) {
  return std::memcmp(screen.cells, image.cells, protocol::kCellBytes) == 0 &&
         screen.cursorColumn == image.cursorColumn && screen.cursorRow == image.cursorRow &&
         screen.cursorShape == image.cursorShape && screen.videoEnabled == image.videoEnabled;
}

}  // namespace

bool KernelConsolePeer(int fd, ConsolePeer& peer) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  peer.uid = credentials.uid;
  peer.pid = credentials.pid;
  return true;
}

ConsoleEndpoint::ConsoleEndpoint(Clock& clock, const Environment& environment, SysopTerminal& own,
                                 SerialLine* const* lines)
    : clock_(clock), environment_(environment), own_(own), lines_(lines) {
  // This is the screen a viewer gets when it attaches before the first Present(): even bytes stay
  // 0 and each odd byte becomes 0x07. CurrentScreen() hands out current_ until then.
  std::memset(current_.cells, 0, sizeof(current_.cells));
  for (std::size_t i = 1; i < protocol::kCellBytes; i += 2) current_.cells[i] = 0x07;
}

ConsoleEndpoint::~ConsoleEndpoint() {
  Stop();
}

// The prefix takes 10 of the 512 bytes, so up to 501 characters of text fit before the terminating
// zero; longer text is cut.
void ConsoleEndpoint::Say(const char* format, ...) {
  char line[512] = "quorvane: ";
  const std::size_t prefix = std::strlen(line);
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line + prefix, sizeof(line) - prefix, format, arguments);
  va_end(arguments);
  own_.ReportToSysop(line);  // standard error, unless it is the door's own terminal
}

// Limits the lines to kRefusalsSaid in one window, which begins with the first complaint. Seven
// refusals within a minute give five lines and later one line counting 2 more. An expired window
// is closed first, so that this complaint opens a new one instead of being counted in the old.
void ConsoleEndpoint::Complain(const char* format, ...) {
  SayComplaintCount(false);
  if (complaintsSaid_ == kRefusalsSaid) {
    ++complaintsUnsaid_;
    return;
  }
  if (complaintsSaid_++ == 0) complaintsSince_ = clock_.MonotonicMicros();
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  // The finished text goes through "%s", so a percent sign in it is not taken as a format again.
  Say("%s", line);
}

// Ends the window once its time is up, or at once when atEnd is set. Both counters go back to 0
// even if nothing was left unsaid, which gives the next complaint its full allowance of lines.
void ConsoleEndpoint::SayComplaintCount(bool atEnd) {
  if (complaintsSaid_ == 0) return;
  if (!atEnd && clock_.MonotonicMicros() - complaintsSince_ < kRefusalQuietMicros) return;
  if (complaintsUnsaid_ > 0)
    Say("console: %d more connections refused or dropped, not said one by one", complaintsUnsaid_);
  complaintsSaid_ = complaintsUnsaid_ = 0;
}

// Tries only once: a second call reports how the first one ended and makes nothing. The members
// are set after the last step that can fail, so listening() is true only for a socket that is
// bound, listening and renamed.
bool ConsoleEndpoint::Start() {
  if (started_) return listening();
  started_ = true;
  console_directory::Directory directory = console_directory::Resolve(environment_, true);
  if (directory.state == console_directory::Directory::State::kOff) return false;
  if (directory.state != console_directory::Directory::State::kReady) {
    Say("the sysop's console is unavailable (%s); quorvane attach cannot reach this door",
        directory.problem.c_str());
    return false;
  }
  console_directory::RemoveSocketsOfGoneProcesses(directory);  // what dead doors left
  const std::string path = console_directory::SocketPath(directory.path, getpid());
  const std::string name = console_directory::SocketName(getpid());
  // Bound under a name `list` does not look at, and renamed once it listens:
  // a <pid>.sock that refuses connections is always a dead door's.
  const std::string binding = std::to_string(getpid()) + ".new";
  // Both calls below fill this address. The first only proves that the full path fits; the second,
  // which goes through the directory's descriptor, leaves the value that bind() uses.
  sockaddr_un address;
  socklen_t length;
  // Viewers reach the socket by its path, so that must fit an address too.
  if (!console_directory::MakeAddress(path, address, length) ||
      !console_directory::MakeAddressIn(directory.fd, binding, address, length)) {
    Say("the sysop's console is unavailable (%s: too long for a socket); quorvane attach cannot "
        "reach this door; set QUORVANE_CONSOLE_DIR to a shorter directory",
        path.c_str());
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Say("the sysop's console is unavailable (socket: %s)", std::strerror(errno));
    return false;
  }
  // A file left under this name by an earlier process with the same id would make bind() fail with
  // EADDRINUSE.
  unlinkat(directory.fd, binding.c_str(), 0);
  const mode_t previous = umask(0177);  // the socket is 0600 from its first moment
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  // Kept before the later calls can change errno. When bind() succeeded, errno itself tells why
  // listen() or renameat() failed, so the message below picks between the two.
  const int error = errno;
  // The mask belongs to the whole process, so it is narrowed for the bind() alone.
  umask(previous);
  if (!bound || listen(fd, kBacklog) != 0 ||
      renameat(directory.fd, binding.c_str(), directory.fd, name.c_str()) != 0) {
    Say("the sysop's console is unavailable (%s: %s); quorvane attach cannot reach this door",
        path.c_str(), std::strerror(bound ? errno : error));
    if (bound) unlinkat(directory.fd, binding.c_str(), 0);
    close(fd);
    return false;
  }
  listenFd_ = fd;
  // Takes over the descriptor, which the local Directory would otherwise close when this function
  // returns; Stop() closes it.
  directoryFd_ = directory.Release();
  std::snprintf(socketPath_, sizeof(socketPath_), "%s", path.c_str());
  std::snprintf(socketName_, sizeof(socketName_), "%s", name.c_str());
  // Passes the member buffer, which outlives this call, and not the local string. The registration
  // stays until Stop() withdraws it.
  terminal_rescue::RemoveOnExit(directoryFd_, socketName_);
  return true;
}

// Viewers are closed first, which also tells a running shell that its viewer is gone. The
// listening part runs only while there is a socket, so a second call, as from the destructor after
// SessionEnded(), does nothing there.
void ConsoleEndpoint::Stop() {
  for (int i = 0; i < kMaxViewers; ++i) Close(i);
  SayComplaintCount(true);
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    unlinkat(directoryFd_, socketName_, 0);
    // Withdrawn before the descriptor is closed: its number could be reused, and the registration
    // would then name some other file's directory.
    terminal_rescue::RemoveOnExit(-1, nullptr);
    close(directoryFd_);
    directoryFd_ = -1;
  }
}

int ConsoleEndpoint::viewerCount() const {
  int count = 0;
  for (const Viewer& viewer : viewers_) count += viewer.phase != Phase::kFree;
  return count;
}

// The listening socket is in slot 0 and the viewers follow without gaps, so a slot number is not a
// viewer index; HandleEvents() finds the viewer by its descriptor. When room runs out, the
// remaining viewers are left out of this wait.
int ConsoleEndpoint::PollDescriptors(pollfd* fds, int room) {
  int count = 0;
  if (listenFd_ < 0 || room <= 0) return 0;
  fds[count++] = {listenFd_, POLLIN, 0};
  for (int i = 0; i < kMaxViewers && count < room; ++i) {
    const Viewer& viewer = viewers_[i];
    if (viewer.phase == Phase::kFree) continue;
    short events = 0;
    // With the key queue full a viewer's input waits in the socket.
    if (ReadLimit(i) > 0) events |= POLLIN;
    if (viewer.outEnd > viewer.outStart) events |= POLLOUT;
    // Nothing to wait for: left out, or a hang-up would be reported at once, every time.
    if (events) fds[count++] = {viewer.fd, events, 0};
  }
  return count;
}

void ConsoleEndpoint::HandleEvents(const pollfd* fds, int count) {
  // Noted here for waits of either kind, so PollIfDue() does not look again soon after the waiter
  // did.
  lastLookMicros_ = clock_.MonotonicMicros();
  for (int slot = 0; slot < count; ++slot) {
    if (!fds[slot].revents) continue;
    if (fds[slot].fd == listenFd_) {
      Accept();
      continue;
    }
    for (int i = 0; i < kMaxViewers; ++i) {
      if (viewers_[i].phase == Phase::kFree || viewers_[i].fd != fds[slot].fd) continue;
      // Output goes first, and it may close the viewer; the phase is checked again so that a
      // closed slot is not read.
      if (fds[slot].revents & POLLOUT) Flush(i);
      if (viewers_[i].phase != Phase::kFree && (fds[slot].revents & (POLLIN | POLLHUP | POLLERR)))
        Read(i);
    }
  }
  CheckStalls();
}

// Takes the earliest of the greeting deadlines and the end of the complaint window, the latter
// only if there is a count to say. A stalled viewer sets no time here: CheckStalls() judges it at
// the next Present() or HandleEvents().
int64_t ConsoleEndpoint::WakeMicros() const {
  int64_t wake = INT64_MAX;
  for (const Viewer& viewer : viewers_) {
    if (viewer.phase == Phase::kGreeting) wake = std::min(wake, viewer.helloDue);
  }
  if (complaintsUnsaid_ > 0) wake = std::min(wake, complaintsSince_ + kRefusalQuietMicros);
  return wake;
}

// Meant to be called often: within kBusyPollMicros (10 ms) of the last look it costs one clock
// reading. The poll has a timeout of 0, so it does not wait.
void ConsoleEndpoint::PollIfDue() {
  if (listenFd_ < 0 || clock_.MonotonicMicros() - lastLookMicros_ < kBusyPollMicros) return;
  pollfd fds[kMaxPollDescriptors];
  const int count = PollDescriptors(fds, kMaxPollDescriptors);
  if (poll(fds, static_cast<nfds_t>(count), 0) < 0) return;
  HandleEvents(fds, count);
}

// Takes connections until accept4() has no more to give; the listening socket is non-blocking, so
// that ends the loop instead of waiting. A connection gets a slot only after the user check, and
// it then starts in kGreeting with a deadline of 3 seconds.
void ConsoleEndpoint::Accept() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ConsolePeer peer;
    if (!peerLookup_(fd, peer)) {
      close(fd);
      continue;
    }
    if (peer.uid != geteuid() && peer.uid != 0) {
      Complain("console: refused a viewer of uid %u (pid %d): only uid %u or root may attach",
               static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid),
               static_cast<unsigned>(geteuid()));
      Refuse(fd, "refused: this door belongs to another user");
      continue;
    }
    int free = -1;
    for (int i = 0; i < kMaxViewers && free < 0; ++i) {
      if (viewers_[i].phase == Phase::kFree) free = i;
    }
    if (free < 0) {
      Refuse(fd, "refused: too many viewers on this door");
      continue;
    }
    Viewer& viewer = viewers_[free];
    viewer.fd = fd;
    viewer.phase = Phase::kGreeting;
    viewer.pid = peer.pid;
    // Slots are reused, so what the last viewer left must be cleared: half a frame in the reader,
    // a stall time, or a terminal type that ShellTerminalType() would report for the wrong viewer.
    viewer.reader.Reset();
    viewer.outStart = viewer.outEnd = 0;
    viewer.stalledSince = -1;
    viewer.helloDue = clock_.MonotonicMicros() + kHelloMicros;
    viewer.owesScreen = viewer.owesEnd = false;
    viewer.size = {};
    viewer.terminalTypeSent = false;
    // What it sent before it was taken (a HELLO, or already its end) is
    // handled in this same wake-up, as the poll would have it read.
    if (keyCount_ < kKeyQueueSize) Read(free);
  }
}

// Serves connections that never got a slot, so the frame is sent straight from the scratch buffer.
// One attempt without waiting is made and its result ignored, because the connection is closed
// either way.
void ConsoleEndpoint::Refuse(int fd, const char* message) {
  const std::size_t size = protocol::EncodeError(frame_, message);
  [[maybe_unused]] const ssize_t sent = send(fd, frame_, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

// Keeps Read() from taking keys the queue cannot hold. A result of 0 means not to read now;
// PollDescriptors() then leaves out POLLIN and the bytes stay in the socket.
std::size_t ConsoleEndpoint::ReadLimit(int index) const {
  const Viewer& viewer = viewers_[index];
  // No more than the key queue can take, so nothing read has to wait anywhere
  // but in the queue: every frame is 3 bytes or more, a key 5.
  const std::size_t keyRoom = static_cast<std::size_t>(kKeyQueueSize - keyCount_);
  switch (viewer.phase) {
    // A HELLO is 5 bytes: with none read the limit is 5, with 3 read it is 2. The cap on pending
    // keeps the result at 1 or more.
    case Phase::kGreeting:
      // The HELLO alone: keys sent right behind it count against the queue too.
      return kKeyFrame - std::min(viewer.reader.pending(), kKeyFrame - 1);
    case Phase::kAttached: {
      // With room for 2 keys this allows 10 bytes. Even with 4 bytes of a key already in the
      // reader, those 14 bytes complete only 2 keys, so PushKey() finds room for each.
      std::size_t limit = keyRoom * kKeyFrame;
      // The shell's input never waits for the key queue: a frame that is no
      // key is read whole, and with the queue full a header alone is read, to
      // see which the next frame is.
      const protocol::FrameReader& reader = viewer.reader;
      if (shellViewer_ == index && reader.headerRead() &&
          reader.pendingType() != protocol::frame::kKey) {
        // Example: 60 bytes of a SHELL_IN frame are missing and the queue has room for 2 keys, so
        // 70 bytes may be read. With the queue full it is exactly the 60.
        limit += reader.missing();
      } else if (shellViewer_ == index && !reader.headerRead() && keyRoom == 0) {
        // With 1 byte of the 3-byte header there, 2 are read. If the header then turns out to be a
        // key's, the limit becomes 0 and the key waits for room.
        limit = protocol::kHeaderBytes - reader.pending();
      }
      return std::min(kReadChunk, limit);
    }
    // A closing viewer is still read, so that its hang-up is noticed; HandleFrame() ignores the
    // frames.
    default:
      return kReadChunk;
  }
}

void ConsoleEndpoint::Read(int index) {
  // The limit is asked for again before each read, since the frames just handled may have filled
  // the queue or changed the phase. No new read starts once kReadChunk bytes were taken, so one
  // busy viewer cannot keep the door here.
  Viewer& viewer = viewers_[index];
  // Read by read within the limits, as long as the socket has more.
  for (std::size_t taken = 0; taken < kReadChunk && viewer.phase != Phase::kFree;) {
    const std::size_t want = ReadLimit(index);
    if (want == 0) return;
    uint8_t bytes[kReadChunk];
    const ssize_t got = recv(viewer.fd, bytes, want, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      Close(index);  // the viewer went away
      return;
    }
    if (got < 0) return;
    std::span<const uint8_t> input(bytes, static_cast<std::size_t>(got));
    // One read can hold several frames; Feed() is called until it needs more input. The phase is
    // tested each time because a frame such as DETACH closes the viewer, and the rest of the input
    // then belongs to nobody.
    while (viewer.phase != Phase::kFree) {
      protocol::Frame frame;
      const auto result = viewer.reader.Feed(input, frame);
      if (result == protocol::FrameReader::Result::kNeedMore) break;
      if (result == protocol::FrameReader::Result::kMalformed) {
        Drop(index, "malformed frame");
        return;
      }
      HandleFrame(index, frame);
    }
    // A first frame that cannot be a HELLO is refused by its header.
    if (viewer.phase == Phase::kGreeting && viewer.reader.headerRead() &&
        !HelloHeader(viewer.reader)) {
      Drop(index, "the first frame was not HELLO");
      return;
    }
    // Fewer bytes than asked for means the socket is drained for now; what comes later is reported
    // by the next poll.
    if (static_cast<std::size_t>(got) < want) return;
    taken += static_cast<std::size_t>(got);
  }
}

// Pending and missing bytes together are the size of the whole frame, so a HELLO header announcing
// any length other than 5 bytes in total fails as well.
bool ConsoleEndpoint::HelloHeader(const protocol::FrameReader& reader) const {
  return reader.pendingType() == protocol::frame::kHello &&
         reader.pending() + reader.missing() == kKeyFrame;
}

// In the switch, a return means the frame was dealt with, and a break means it did not decode or
// has an unknown type and leads to the Drop() at the end.
void ConsoleEndpoint::HandleFrame(int index, const protocol::Frame& frame) {
  Viewer& viewer = viewers_[index];
  if (viewer.phase == Phase::kClosing) return;
  if (viewer.phase == Phase::kGreeting) {
    protocol::Hello hello;
    if (!protocol::DecodeHello(frame, hello)) {
      Drop(index, "the first frame was not HELLO");
      return;
    }
    Greet(index, hello);
    return;
  }
  Keystroke key;
  protocol::TerminalSize size;
  std::string_view type;
  switch (frame.type) {
    case protocol::frame::kTerm:
      if (!protocol::DecodeTerm(frame, type)) break;
      // The buffer holds kMaxTermLength characters and the zero, so this copy depends on
      // DecodeTerm() accepting nothing longer.
      type.copy(viewer.terminalType, type.size());
      viewer.terminalType[type.size()] = 0;
      viewer.terminalTypeSent = true;
      return;
    case protocol::frame::kKey:
      if (!protocol::DecodeKey(frame, key)) break;
      PushKey(key, index);
      return;
    case protocol::frame::kDetach:
      if (!protocol::DecodeEmpty(frame)) break;
      Close(index);
      return;
    case protocol::frame::kSize:
      if (!protocol::DecodeSize(frame, size)) break;
      // Kept even while no shell runs, because ShellSize() gives it to the next one.
      viewer.size = size;
      if (shell_ && shellViewer_ == index) shell_->Resize(size);
      return;
    case protocol::frame::kShellIn:
      if (shell_ && shellViewer_ == index) shell_->Input(frame.payload);
      return;  // keys typed as the shell ended are nobody's
    default:
      break;
  }
  Drop(index, "malformed frame");
}

// Answers the HELLO in one of three ways: ERROR for another version, INFO alone for a query, or
// INFO and the whole screen for an attach. The first two set kClosing before flushing, since that
// phase is what makes Flush() close the connection once everything is sent.
void ConsoleEndpoint::Greet(int index, const protocol::Hello& hello) {
  Viewer& viewer = viewers_[index];
  if (hello.version != protocol::kVersion) {
    char message[96];
    std::snprintf(message, sizeof(message), "unsupported protocol version %u (this door speaks %u)",
                  hello.version, protocol::kVersion);
    Append(viewer, std::span(frame_, protocol::EncodeError(frame_, message)));
    viewer.phase = Phase::kClosing;
    Flush(index);
    return;
  }
  protocol::SessionInfo info;
  Describe(info);
  Append(viewer, std::span(frame_, protocol::EncodeInfo(frame_, info)));
  if (hello.mode == protocol::kModeQuery) {
    viewer.phase = Phase::kClosing;
  } else {
    viewer.phase = Phase::kAttached;
    ++attachedCount_;
    // The screen is stored in viewer.sent and encoded from there, so later updates are built
    // against exactly what this viewer received.
    CurrentScreen(viewer.sent);
    Append(viewer, std::span(frame_, protocol::EncodeScreen(frame_, viewer.sent)));
  }
  Flush(index);
}

void ConsoleEndpoint::CurrentScreen(protocol::Screen& screen) const {
  if (imagePresented_) {
    screen.Assign(image_);
  } else {
    screen = current_;
  }
}

void ConsoleEndpoint::Describe(protocol::SessionInfo& info) {
  info.pid = static_cast<int>(getpid());
  SessionFacts facts;
  if (facts_) facts_->Describe(facts);
  std::snprintf(info.caller, sizeof(info.caller), "%s", facts.caller);
  std::snprintf(info.bbs, sizeof(info.bbs), "%s", facts.bbs);
  if (!facts.remote) {
    std::snprintf(info.line, sizeof(info.line), "local");
  } else {
    // Ports 1 to 4 map to entries 0 to 3. For any other number the line stays null, and the
    // character set and waiting state are not filled in from it.
    const SerialLine* line =
        facts.comPort >= 1 && facts.comPort <= 4 ? lines_[facts.comPort - 1] : nullptr;
    DescribeLine(facts.comPort, line, environment_, info.line, sizeof(info.line));
    if (lineNote_) {
      const std::size_t used = std::strlen(info.line);
      std::snprintf(info.line + used, sizeof(info.line) - used, "%s", lineNote_);
    }
    // The set and why it was chosen ("UTF-8 (probe: cursor at column 2)").
    if (line) std::snprintf(info.charset, sizeof(info.charset), "%s", line->CharsetDescription());
    if (line && line->Awaiting())
      std::snprintf(info.state, sizeof(info.state), "%s", line->Awaiting());
  }
  info.minutesOn = facts.minutesOn;
  info.minutesLeft = facts.minutesLeft;
  info.secondsWaiting = facts.secondsWaiting;
  info.terminal = own_.Attached();
  info.takesTerm = true;
}

// Adds a whole frame or nothing. If the end of the buffer is too short, the unsent part is moved
// to the front: with outStart 100 and outEnd 400, 300 bytes move and 100 become free. A false
// result means the frame must be owed or refused by the caller.
bool ConsoleEndpoint::Append(Viewer& viewer, std::span<const uint8_t> frame) {
  if (frame.empty()) return true;
  if (viewer.outStart > 0 && viewer.outEnd + frame.size() > sizeof(viewer.out)) {
    std::memmove(viewer.out, viewer.out + viewer.outStart, viewer.outEnd - viewer.outStart);
    viewer.outEnd -= viewer.outStart;
    viewer.outStart = 0;
  }
  if (viewer.outEnd + frame.size() > sizeof(viewer.out)) return false;
  std::memcpy(viewer.out + viewer.outEnd, frame.data(), frame.size());
  viewer.outEnd += frame.size();
  return true;
}

// Runs until the socket takes no more or nothing is left to say. Each round adds owed frames,
// sends the buffer, and then either closes a closing viewer or adds one update and goes round
// again. The viewer may be closed on return.
void ConsoleEndpoint::Flush(int index) {
  Viewer& viewer = viewers_[index];
  for (;;) {
    PayWhatIsOwed(viewer);
    while (viewer.outEnd > viewer.outStart) {
      const ssize_t sent = send(viewer.fd, viewer.out + viewer.outStart,
                                viewer.outEnd - viewer.outStart, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Only the first blocked send sets the time and any progress clears it, so kStallMicros
        // measures a stretch in which the viewer took nothing at all.
        if (viewer.stalledSince < 0) viewer.stalledSince = clock_.MonotonicMicros();
        return;
      }
      if (sent <= 0) {
        Close(index);  // the viewer went away
        return;
      }
      viewer.outStart += static_cast<std::size_t>(sent);
      viewer.stalledSince = -1;
    }
    viewer.outStart = viewer.outEnd = 0;
    if (viewer.owesScreen || viewer.owesEnd) continue;  // it fits now
    if (viewer.phase == Phase::kClosing) {
      Close(index);
      return;
    }
    // Drained: the next update is what has changed since, however much that is.
    if (viewer.phase != Phase::kAttached || shellViewer_ == index || !imagePresented_) return;
    protocol::Screen& sent = viewer.sent;
    if (SameImage(sent, image_)) return;
    // The update is encoded from this copy and the same copy becomes viewer.sent. Reading image_
    // twice could let the two differ if the video memory changed in between, and the viewer would
    // keep the wrong cells.
    current_.Assign(image_);
    const std::size_t size = protocol::EncodeUpdate(frame_, sent, current_);
    sent = current_;
    if (size == 0) return;
    Append(viewer, std::span(frame_, size));
  }
}

// The order is fixed: while the screen does not fit, END waits behind it. viewer.sent may be
// filled for a screen that is not queued yet, but the flag stays set and it is filled again before
// any update is built on it.
void ConsoleEndpoint::PayWhatIsOwed(Viewer& viewer) {
  if (viewer.owesScreen) {
    CurrentScreen(viewer.sent);
    if (!Append(viewer, std::span(frame_, protocol::EncodeScreen(frame_, viewer.sent)))) return;
    viewer.owesScreen = false;
  }
  if (viewer.owesEnd) {
    const char* text = lastMessage_[0] ? lastMessage_ : kEndedText;
    if (!Append(viewer, std::span(frame_, protocol::EncodeEnd(frame_, exitCode_, text)))) return;
    viewer.owesEnd = false;
  }
}

void ConsoleEndpoint::Present(const ScreenImage& image) {
  image_ = image;
  // Remembered even without viewers, so that one attaching later starts from this image.
  imagePresented_ = true;
  if (attachedCount_ == 0) return;
  for (int i = 0; i < kMaxViewers; ++i) {
    Viewer& viewer = viewers_[i];
    // A viewer still taking an earlier update gets the latest screen once it has.
    if (viewer.phase == Phase::kAttached && viewer.outEnd == viewer.outStart) Flush(i);
  }
  CheckStalls();
}

// Drops viewers that are out of time, either for the HELLO or for taking output, and then lets the
// complaint count be said if its window has ended.
void ConsoleEndpoint::CheckStalls() {
  const int64_t now = clock_.MonotonicMicros();
  for (int i = 0; i < kMaxViewers; ++i) {
    const Viewer& viewer = viewers_[i];
    if (viewer.phase == Phase::kGreeting && now >= viewer.helloDue) {
      char reason[48];
      std::snprintf(reason, sizeof(reason), "no HELLO within %d s",
                    static_cast<int>(kHelloMicros / 1'000'000));
      Drop(i, reason);
    } else if (viewer.phase != Phase::kFree && viewer.stalledSince >= 0 &&
               now - viewer.stalledSince >= kStallMicros) {
      Drop(i, "it stopped reading");
    }
  }
  SayComplaintCount(false);
}

void ConsoleEndpoint::PushKey(Keystroke key, int viewer) {
  if (keyCount_ >= kKeyQueueSize) return;  // Read() takes no more than there is room for
  // The queue is a ring: with the head at 60 and 10 keys waiting, the new key goes to slot 70 % 64
  // = 6.
  keys_[(keyHead_ + keyCount_) % kKeyQueueSize] = {key, viewer};
  ++keyCount_;
}

bool ConsoleEndpoint::TakeKey(Keystroke& key, int& viewer) {
  if (keyCount_ == 0) return false;
  const QueuedKey& queued = keys_[keyHead_];
  keyHead_ = (keyHead_ + 1) % kKeyQueueSize;
  --keyCount_;
  key = queued.key;
  viewer = queued.viewer;
  // A key may outlive its viewer's connection; it is still delivered, but no viewer is then named
  // as the last one.
  lastKeyViewer_ = ViewerAttached(viewer) ? viewer : -1;
  return true;
}

bool ConsoleEndpoint::ViewerAttached(int viewer) const {
  return viewer >= 0 && viewer < kMaxViewers && viewers_[viewer].phase == Phase::kAttached;
}

bool ConsoleEndpoint::BeginShell(int viewer, ConsoleShell& shell) {
  if (!ViewerAttached(viewer)) return false;
  // Sends what is pending to make room, which may also find that the viewer has gone; hence the
  // second check.
  Flush(viewer);
  if (!ViewerAttached(viewer)) return false;
  // A viewer still owed the screen after the last shell is not taking what
  // it is sent; SHELL_BEGIN goes out only with room kept for its SHELL_END.
  Viewer& v = viewers_[viewer];
  if (v.owesScreen || v.outEnd - v.outStart + 2 * protocol::kHeaderBytes > sizeof(v.out))
    return false;
  Append(v, std::span(frame_, protocol::EncodeBytes(frame_, protocol::frame::kShellBegin, {})));
  // Set before the next Flush(), so that it adds no screen update behind SHELL_BEGIN, and so that
  // Close() calls ViewerGone() if the viewer is lost there.
  shell_ = &shell;
  shellViewer_ = viewer;
  Flush(viewer);
  return ViewerAttached(viewer);
}

void ConsoleEndpoint::EndShell() {
  const int viewer = shellViewer_;
  // Cleared before anything is sent: losing the viewer in the Flush() below no longer calls into
  // the shell that has ended.
  shell_ = nullptr;
  shellViewer_ = -1;
  if (!ViewerAttached(viewer)) return;
  // BeginShell and ShellRoom() kept room for SHELL_END (and mostly for the SCREEN).
  Viewer& v = viewers_[viewer];
  Append(v, std::span(frame_, protocol::EncodeBytes(frame_, protocol::frame::kShellEnd, {})));
  // The shell has drawn over the viewer's screen: all of it again, as soon as it fits.
  v.owesScreen = true;
  Flush(viewer);
}

const char* ConsoleEndpoint::ShellTerminalType() const {
  if (!ViewerAttached(shellViewer_) || !viewers_[shellViewer_].terminalTypeSent) return nullptr;
  return viewers_[shellViewer_].terminalType;
}

console_protocol::TerminalSize ConsoleEndpoint::ShellSize() const {
  return ViewerAttached(shellViewer_) ? viewers_[shellViewer_].size : protocol::TerminalSize{};
}

// What is left after the unsent bytes, the reserve for the end of the shell and this frame's own
// header, at most one frame's payload. The test for kSmallest ensures that the subtraction cannot
// wrap and that a result other than 0 is at least 1 byte.
std::size_t ConsoleEndpoint::ShellRoom() const {
  if (!ViewerAttached(shellViewer_)) return 0;
  const Viewer& v = viewers_[shellViewer_];
  const std::size_t held = v.outEnd - v.outStart;
  // SHELL_END, and the SCREEN behind it, so that both go out together.
  constexpr std::size_t kReserve =
      protocol::kHeaderBytes + protocol::kHeaderBytes + protocol::kScreenPayload;
  constexpr std::size_t kSmallest = protocol::kHeaderBytes + 1;
  if (held + kReserve + kSmallest > sizeof(v.out)) return 0;
  return std::min(protocol::kMaxPayload, sizeof(v.out) - held - kReserve - protocol::kHeaderBytes);
}

// Takes all the bytes or none; false leaves them with the caller. True means they were queued,
// though the viewer may have been closed while they were sent.
bool ConsoleEndpoint::SendShellOutput(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > ShellRoom()) return false;
  const std::size_t size = protocol::EncodeBytes(frame_, protocol::frame::kShellOut, bytes);
  if (!Append(viewers_[shellViewer_], std::span(frame_, size))) return false;
  Flush(shellViewer_);
  return true;
}

// Reports the drop, tries once to tell the viewer and closes it. The ERROR frame bypasses the
// viewer's buffer, and a stalled viewer may have half a frame in its socket, where another frame
// would be read as part of the first.
void ConsoleEndpoint::Drop(int index, const char* reason) {
  Viewer& viewer = viewers_[index];
  Complain("console: dropped a viewer (pid %d): %s", static_cast<int>(viewer.pid), reason);
  char message[128];
  std::snprintf(message, sizeof(message), "the door dropped this viewer: %s", reason);
  const std::size_t size = protocol::EncodeError(frame_, message);
  // Whatever fits; a viewer that stopped reading gets nothing more.
  if (viewer.stalledSince < 0) {
    [[maybe_unused]] const ssize_t sent =
        send(viewer.fd, frame_, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  Close(index);
}

// Does nothing on a free slot, so paths that may both close a viewer can overlap. The attached
// count falls only from kAttached, because SessionEnded() has already lowered it for those it
// moves to kClosing.
void ConsoleEndpoint::Close(int index) {
  Viewer& viewer = viewers_[index];
  if (viewer.phase == Phase::kFree) return;
  if (viewer.phase == Phase::kAttached) --attachedCount_;
  // Called while the slot is still in its old phase and its descriptor open, so the shell still
  // sees its viewer as attached during this call.
  if (shellViewer_ == index && shell_) shell_->ViewerGone();
  if (shellViewer_ == index) shellViewer_ = -1;
  if (lastKeyViewer_ == index) lastKeyViewer_ = -1;
  close(viewer.fd);
  viewer.fd = -1;
  viewer.phase = Phase::kFree;
  viewer.outStart = viewer.outEnd = 0;
  viewer.owesScreen = viewer.owesEnd = false;
  // Its keys already queued stay: the sysop typed them before leaving.
}

void ConsoleEndpoint::AwaitSysop() {
  // The line is said once at most, but the flag is set only when it is really said; a call made
  // while the door's own terminal is attached does not use it up.
  if (awaitAnnounced_ || own_.Attached() || !listening()) return;
  awaitAnnounced_ = true;
  Say("waiting for the sysop: quorvane attach %d", static_cast<int>(getpid()));
}

// Each message replaces the one before; the last becomes the text of the END frame, cut to 511
// bytes.
void ConsoleEndpoint::NoteMessage(const char* utf8Line) {
  std::snprintf(lastMessage_, sizeof(lastMessage_), "%s", utf8Line);
}

void ConsoleEndpoint::SessionEnded(int exitCode) {
  if (!listening()) return;
  // Only the low 8 bits go into the frame: 256 becomes 0 and -1 becomes 255.
  exitCode_ = static_cast<uint8_t>(exitCode);
  for (int i = 0; i < kMaxViewers; ++i) {
    Viewer& viewer = viewers_[i];
    if (viewer.phase != Phase::kAttached) continue;
    Flush(i);  // the last screen first
    if (viewers_[i].phase == Phase::kFree) continue;
    viewer.owesEnd = true;
    // Set only after the first Flush(), which sends updates to attached viewers alone. The second
    // one queues END and closes the viewer if all of it goes out at once.
    viewer.phase = Phase::kClosing;
    --attachedCount_;
    Flush(i);
  }
  // A moment for each viewer to take it; the door does not wait longer.
  const int64_t giveUpAt = clock_.MonotonicMicros() + kEndFlushMillis * 1000;
  // At most 100 rounds of up to 10 ms each, so the wait ends by the count of rounds even if clock_
  // does not advance. Viewers whose output is gone are closed by Flush() and drop out; Stop()
  // closes the rest.
  for (int round = 0; round < kEndFlushMillis / 10; ++round) {
    pollfd fds[kMaxViewers];
    int indexOf[kMaxViewers];
    nfds_t count = 0;
    for (int i = 0; i < kMaxViewers; ++i) {
      if (viewers_[i].phase == Phase::kClosing && viewers_[i].outEnd > viewers_[i].outStart) {
        indexOf[count] = i;
        fds[count++] = {viewers_[i].fd, POLLOUT, 0};
      }
    }
    if (count == 0 || clock_.MonotonicMicros() > giveUpAt) break;
    if (poll(fds, count, 10) <= 0) continue;
    for (nfds_t slot = 0; slot < count; ++slot) {
      if (fds[slot].revents) Flush(indexOf[slot]);
    }
  }
  Stop();
}

}  // namespace quorvane::host
