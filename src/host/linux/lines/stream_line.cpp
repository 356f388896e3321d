#include "host/linux/lines/stream_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cp437.h"
#include "host/linux/lines/descriptor_restore.h"

namespace quorvane::host {
namespace {

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

int64_t NowMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

int64_t NowMillis() {
  return NowMicros() / 1000;
}

// write() on a pipe or terminal whose reader is gone, without the SIGPIPE
// that would end the door: the signal is held back and taken away unseen.
ssize_t WriteWithoutSigpipe(int fd, const void* bytes, std::size_t count) {
  sigset_t pipe, previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  const ssize_t written = write(fd, bytes, count);
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    const timespec noWait{};
    sigtimedwait(&pipe, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

}  // namespace

StreamLine::StreamLine(std::string name, bool telnet) : name_(std::move(name)), telnetOn_(telnet) {}

StreamLine::~StreamLine() {
  Close();
}

void StreamLine::UseCharset(CharsetSetting setting, bool chosen, SysopTerminal* reporter) {
  charset_ = CallerCharset(setting, chosen);
  reporter_ = reporter;
  if (setting == CharsetSetting::kAuto && telnetOn_) telnet_.AskCharset();
}

bool StreamLine::Open() {
  if (open_) return true;
  if (!failure_.empty()) return false;
  std::string error;
  if (!OpenDescriptors(error)) {
    failure_ = name_ + ": " + error;
    return false;
  }
  open_ = true;
  if (telnetOn_) {
    uint8_t opening[TelnetFilter::kMaxOpeningSize];
    Append(opening, telnet_.Opening(opening));
    WriteOut();
  }
  charset_.Start(NowMicros(), telnetOn_ ? &telnet_ : nullptr);
  ServeCharset();
  return true;
}

// The probe goes out raw, ahead of the door's held bytes, which follow in
// order once the choice is made.
void StreamLine::ServeCharset() {
  if (charset_.plain()) return;
  charset_.Serve(
      NowMicros(),
      [this](const uint8_t* bytes, std::size_t count) {
        Append(bytes, count);  // the probe: no FFh to double
        WriteOut();
        return true;
      },
      [this](uint8_t byte) { return outputBroken_ || PutDoorByte(byte); });
  if (charset_.TakeAnnouncement() && reporter_) {
    char line[160];
    std::snprintf(line, sizeof(line), "%s: caller's character set %s", name_.c_str(),
                  charset_.description());
    reporter_->ReportToSysop(line);
  }
}

void StreamLine::Prepare(Endpoint& endpoint, int fd, bool inherited) {
  endpoint.fd = fd;
  endpoint.socket = IsSocket(fd);
  if (endpoint.socket) return;  // sockets are read and written with MSG_DONTWAIT
  if (inherited) endpoint.restoreSlot = DescriptorRestore::Remember(fd, isatty(fd) == 1);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void StreamLine::UseDescriptors(int input, int output, bool inherited) {
  Prepare(in_, input, inherited);
  if (output == input) {
    out_ = in_;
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
  if (open_ && !outputBroken_) Drain(kCloseDrainMillis);
  open_ = false;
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

std::size_t StreamLine::ReadSome(uint8_t* bytes, std::size_t count) {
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
  if (start_ > 0) {
    std::memmove(buffer_, buffer_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  return kOutputBufferSize - end_ >= count;
}

void StreamLine::Append(const uint8_t* bytes, std::size_t count) {
  if (outputBroken_ || !Room(count)) return;
  std::memcpy(buffer_ + end_, bytes, count);
  end_ += count;
}

std::size_t StreamLine::Receive(uint8_t* bytes, std::size_t room) {
  if (!open_ || hungUp() || room == 0) return 0;
  ServeCharset();
  // A dropped line end leaves room: read on while the reads come back full.
  std::size_t produced = 0;
  while (produced < room && !hungUp()) {
    const std::size_t want = room - produced;
    const std::size_t got = ReceiveCharset(bytes + produced, want);
    produced += lineEnds_.Filter(bytes + produced, got);
    if (got < want) break;
  }
  ServeCharset();
  return produced;
}

// The caller's character set on the data telnet leaves.
std::size_t StreamLine::ReceiveCharset(uint8_t* bytes, std::size_t room) {
  if (charset_.plain()) return ReceiveData(bytes, room);
  const std::size_t produced = charset_.Receive(
      bytes, room, NowMicros(),
      [this](uint8_t* data, std::size_t count) { return hungUp() ? 0 : ReceiveData(data, count); });
  if (hungUp()) charset_.InputEnded();
  return produced;
}

std::size_t StreamLine::ReceiveData(uint8_t* bytes, std::size_t room) {
  if (!telnetOn_) return ReadSome(bytes, room);
  // Each wire byte gives at most one data byte, so reading no more than the
  // room left never loses one; commands alone give nothing, so read on.
  std::size_t produced = 0;
  while (produced < room && !hungUp()) {
    uint8_t wire[64];
    const std::size_t want = room - produced < sizeof(wire) ? room - produced : sizeof(wire);
    const std::size_t got = ReadSome(wire, want);
    produced += telnet_.Input(wire, got, bytes + produced);
    if (telnet_.replySize() > 0) {
      Append(telnet_.replies(), telnet_.replySize());
      telnet_.ClearReplies();
    }
    if (got < want) break;
  }
  return produced;
}

bool StreamLine::Send(uint8_t byte) {
  if (end_ < kOutputBufferSize && !telnetOn_ && open_ && !outputBroken_ && charset_.plain()) {
    buffer_[end_++] = byte;  // the common case, one byte at a time
    return true;
  }
  if (!open_ || outputBroken_) return true;  // the caller is gone: the byte goes nowhere
  if (charset_.holding()) {
    ServeCharset();
    if (charset_.holding()) {
      if (!charset_.HoldOutput(byte, NowMicros())) return inputEnded_ || letGo_;
      ServeCharset();
      return true;
    }
  }
  return PutDoorByte(byte) || inputEnded_ || letGo_;  // nothing holds the door back then
}

bool StreamLine::PutDoorByte(uint8_t byte) {
  uint8_t wire[3];
  std::size_t count = charset_.Encode(byte, wire);
  if (telnetOn_ && count == 1) count = TelnetFilter::EscapeOutput(byte, wire);
  if (kOutputBufferSize - end_ < count && !Room(count)) return false;
  for (std::size_t i = 0; i < count; ++i) buffer_[end_ + i] = wire[i];
  end_ += count;
  return true;
}

// Free room in the buffer; with telnet every byte may take two, in UTF-8
// three (and no UTF-8 form has an FFh to double). Nothing while `auto` holds
// the door's bytes.
std::size_t StreamLine::SendRoom() {
  if (!open_ || outputBroken_ || charset_.holding()) return 0;
  const std::size_t free = kOutputBufferSize - end_;
  if (charset_.utf8()) return free / 3;
  return telnetOn_ ? free / 2 : free;
}

void StreamLine::SendBlock(const uint8_t* bytes, std::size_t count) {
  if (charset_.plain() && !telnetOn_) {
    Append(bytes, count);
    return;
  }
  if (charset_.utf8() && !charset_.holding()) {
    // SendRoom left three bytes for each: every form is copied whole.
    for (std::size_t i = 0; i < count; ++i) {
      const Utf8Form& form = Cp437Utf8Form(bytes[i]);
      std::memcpy(buffer_ + end_, form.bytes, sizeof(form.bytes));
      end_ += form.size;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) Send(bytes[i]);
}

void StreamLine::Flush() {
  if (!open_) return;
  ServeCharset();
  WriteOut();
}

void StreamLine::Drain(int millis) {
  const int64_t deadline = NowMillis() + (letGo_ ? 0 : millis);
  charset_.Conclude();
  ServeCharset();
  WriteOut();
  while (OutputPending() || charset_.releasing()) {
    if (!OutputPending()) {
      ServeCharset();
      WriteOut();
      continue;
    }
    const int64_t left = deadline - NowMillis();
    if (left <= 0) break;
    pollfd ready{out_.fd, POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    WriteOut();
    ServeCharset();
  }
}

ModemStatus StreamLine::Status() {
  ModemStatus status;
  status.carrier = open_ && !hungUp();
  status.clearToSend = true;
  status.dataSetReady = open_;
  status.ringIndicator = false;
  return status;
}

int StreamLine::WaitDescriptor() const {
  return open_ && !hungUp() ? in_.fd : -1;
}

int StreamLine::OutputDescriptor() const {
  return open_ && !outputBroken_ ? out_.fd : -1;
}

bool StreamLine::OutputPending() const {
  return open_ && !outputBroken_ && end_ > start_;
}

}  // namespace quorvane::host
