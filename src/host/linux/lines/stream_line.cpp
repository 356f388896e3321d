/*
 * Moves bytes between a caller's descriptors and the line protocol. Receive lets protocol_ pull
 * input from Read; Send and SendBlock put output into buffer_, directly or by way of the protocol,
 * and WriteOut passes it to the descriptor. The bytes still to go are those from start_ up to
 * end_. Read and WriteSome turn a failed descriptor into inputEnded_ or outputBroken_, which the
 * other methods then go by. A derived class supplies the descriptors in OpenDescriptors, and Close
 * drains, restores and closes them.
 */
#include "host/linux/lines/stream_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/linux/lines/descriptor_restore.h"

namespace quorvane::host {
namespace {

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// write() on a pipe or terminal whose reader is gone, without the SIGPIPE
// that would end the door: the signal is held back and taken away unseen.
ssize_t WriteWithoutSigpipe(int fd, const void* bytes, std::size_t count) {
  sigset_t pipe, previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  const ssize_t written = write(fd, bytes, count);
  // Kept because the signal calls below may change errno, by which WriteSome tells a full pipe
  // from a broken one.
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    // The signal must be taken before the old mask returns, or unblocking would deliver it; the
    // zero time-out makes the call return at once.
    const timespec noWait{};
    sigtimedwait(&pipe, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

}  // namespace

StreamLine::StreamLine(Clock& clock, std::string name, bool telnet)
    : clock_(clock), name_(std::move(name)), protocol_(telnet) {}

StreamLine::~StreamLine() {
  Close();
}

void StreamLine::UseCharset(CharsetSetting setting, bool chosen, SysopTerminal* reporter) {
  protocol_.UseCharset(setting, chosen);
  reporter_ = reporter;
}

bool StreamLine::Open() {
  if (open_) return true;
  // A failed open is final: later calls return false and the first reason is kept.
  if (!failure_.empty()) return false;
  std::string error;
  if (!OpenDescriptors(error)) {
    failure_ = name_ + ": " + error;
    return false;
  }
  open_ = true;
  protocol_.Start(*this);
  ReportCharset();
  return true;
}

void StreamLine::Serve() {
  protocol_.Serve(*this);
  ReportCharset();
}

void StreamLine::ReportCharset() {
  if (!protocol_.TakeAnnouncement() || !reporter_) return;
  char line[160];
  std::snprintf(line, sizeof(line), "%s: caller's character set %s", name_.c_str(),
                protocol_.charsetDescription());
  reporter_->ReportToSysop(line);
}

void StreamLine::Prepare(Endpoint& endpoint, int fd, bool inherited) {
  endpoint.fd = fd;
  endpoint.socket = IsSocket(fd);
  if (endpoint.socket) return;  // sockets are read and written with MSG_DONTWAIT
  // Remember has to run before O_NONBLOCK is set, or the flags put back later would be the changed
  // ones.
  if (inherited) endpoint.restoreSlot = DescriptorRestore::Remember(fd, isatty(fd) == 1);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void StreamLine::UseDescriptors(int input, int output, bool inherited) {
  Prepare(in_, input, inherited);
  if (output == input) {
    out_ = in_;
    // One descriptor serves both ways, so only in_ keeps the slot and it is restored once.
    out_.restoreSlot = -1;
  } else {
    Prepare(out_, output, inherited);
  }
}

bool StreamLine::MakeRaw(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return false;
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;  // with O_NONBLOCK, "no byte yet" is EAGAIN, and 0 is the end
  modes.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &modes) == 0;
}

void StreamLine::Close() {
  if (!open_ && in_.fd < 0) return;
  // A line whose opening failed late has descriptors but is not open: there is nothing to drain,
  // only to close.
  if (open_ && !outputBroken_) Drain(kCloseDrainMillis);
  open_ = false;
  // If both descriptors share one open file, out_ was remembered after in_ had made it
  // non-blocking; in_ is restored last so that the state found first is the one that stays.
  DescriptorRestore::Restore(out_.restoreSlot);
  DescriptorRestore::Restore(in_.restoreSlot);
  if (out_.fd >= 0 && out_.fd != in_.fd) close(out_.fd);
  if (in_.fd >= 0) close(in_.fd);
  in_ = {};
  out_ = {};
}

void StreamLine::BreakOutput() {
  outputBroken_ = true;
  start_ = end_ = 0;  // nobody is left to read it
}

std::size_t StreamLine::Read(uint8_t* bytes, std::size_t count) {
  for (;;) {
    const ssize_t got =
        in_.socket ? recv(in_.fd, bytes, count, MSG_DONTWAIT) : read(in_.fd, bytes, count);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    EndInput();  // end of input, or the connection broke
    return 0;
  }
}

std::size_t StreamLine::WriteSome(const uint8_t* bytes, std::size_t count) {
  for (;;) {
    const ssize_t put = out_.socket ? send(out_.fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                                    : WriteWithoutSigpipe(out_.fd, bytes, count);
    if (put >= 0) return static_cast<std::size_t>(put);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) BreakOutput();
    return 0;
  }
}

void StreamLine::WriteOut() {
  while (start_ < end_ && !outputBroken_) {
    const std::size_t put = WriteSome(buffer_ + start_, end_ - start_);
    if (put == 0) break;
    start_ += put;
  }
  if (start_ == end_) start_ = end_ = 0;
}

bool StreamLine::Room(std::size_t count) {
  if (kOutputBufferSize - end_ >= count) return true;
  WriteOut();
  // Space before start_ is of no use until the rest moves down: if 1000 bytes of a full buffer
  // went out, the other 15384 move to the front and 1000 are free behind them.
  if (start_ > 0) {
    std::memmove(buffer_, buffer_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  return kOutputBufferSize - end_ >= count;
}

// Once the output broke, bytes go nowhere and are taken.
bool StreamLine::Write(const uint8_t* bytes, std::size_t count) {
  if (outputBroken_) return true;
  if (kOutputBufferSize - end_ < count && !Room(count)) return false;
  std::memcpy(buffer_ + end_, bytes, count);
  end_ += count;
  return true;
}

std::size_t StreamLine::Receive(uint8_t* bytes, std::size_t room) {
  if (!open_ || hungUp() || room == 0) return 0;
  const std::size_t produced = protocol_.FromWire(bytes, room, *this);
  ReportCharset();
  return produced;
}

bool StreamLine::Send(uint8_t byte) {
  if (end_ < kOutputBufferSize && open_ && !outputBroken_ && protocol_.passesOutput()) {
    buffer_[end_++] = byte;  // the common case, one byte at a time
    return true;
  }
  if (!open_ || outputBroken_) return true;  // the caller is gone: the byte goes nowhere
  const bool taken = protocol_.ToWire(byte, *this);
  ReportCharset();
  return taken || inputEnded_ || letGo_;  // nothing holds the door back then
}

// Free room in the buffer, for the most each byte may become; nothing while
// `auto` holds the door's bytes.
std::size_t StreamLine::SendRoom() {
  if (!open_ || outputBroken_ || protocol_.holding()) return 0;
  // Rounded down: with 100 bytes free and up to 3 for each byte, 33 may be sent.
  return (kOutputBufferSize - end_) / protocol_.wireBytesPerByte();
}

// count must be within what SendRoom just returned: Encode is given no limit, and a refusal by
// Write or Send is not passed back.
void StreamLine::SendBlock(const uint8_t* bytes, std::size_t count) {
  if (protocol_.passesOutput()) {
    Write(bytes, count);
    return;
  }
  if (!protocol_.holding()) {
    // SendRoom left room for the most each may become.
    end_ += protocol_.Encode(bytes, count, buffer_ + end_);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) Send(bytes[i]);
}

void StreamLine::Flush() {
  if (!open_) return;
  Serve();
  WriteOut();
}

void StreamLine::Drain(int millis) {
  // A line let go gets a deadline of now, so the loop below ends where it would first have to
  // wait.
  const int64_t deadline = Now() / 1000 + (letGo_ ? 0 : millis);
  protocol_.Conclude();
  Serve();
  WriteOut();
  while (OutputPending() || protocol_.releasing()) {
    // Nothing is left to write but the protocol is still releasing, so it is served again without
    // polling.
    if (!OutputPending()) {
      Serve();
      WriteOut();
      continue;
    }
    // Worked out anew each turn, so a signal does not lengthen the wait: of 3000 ms, a poll cut
    // short after 1200 leaves 1800.
    const int64_t left = deadline - Now() / 1000;
    if (left <= 0) break;
    pollfd ready{out_.fd, POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    WriteOut();
    Serve();
  }
}

ModemStatus StreamLine::Status() {
  ModemStatus status;
  status.carrier = open_ && !hungUp();
  // There are no modem wires here, so a full buffer shows as a refusal by Send and not in this
  // bit.
  status.clearToSend = true;
  status.dataSetReady = open_;
  status.ringIndicator = false;
  return status;
}

int StreamLine::WaitDescriptor() const {
  // At end of input a descriptor stays readable, so polling it further would wake the door at once
  // every time.
  return open_ && !hungUp() ? in_.fd : -1;
}

int StreamLine::OutputDescriptor() const {
  return open_ && !outputBroken_ ? out_.fd : -1;
}

bool StreamLine::OutputPending() const {
  return open_ && !outputBroken_ && end_ > start_;
}

}  // namespace quorvane::host
