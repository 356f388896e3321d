#include "host/linux/recording/session_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/linux/terminal/standard_error.h"
#include "host/linux/write_all.h"

namespace quorvane::host {
namespace {

// The one recorder of the process, for the signal handlers.
SessionRecorder* volatile gRecorder = nullptr;

// Letters, digits, '.', '-', '_' and whatever is not ASCII stay; a blank,
// '/' and the rest of ASCII become '_'.
void FileNamePart(const char* text, char* out, std::size_t outSize) {
  std::size_t size = 0;
  for (; *text && size + 1 < outSize; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    const bool kept = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                      (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_';
    out[size++] = kept ? static_cast<char>(c) : '_';
  }
  // A character cut in the middle would make the name no UTF-8.
  if (*text) {
    while (size > 0 && (static_cast<unsigned char>(out[size - 1]) & 0xC0) == 0x80) --size;
    if (size > 0 && (static_cast<unsigned char>(out[size - 1]) & 0xC0) == 0xC0) --size;
  }
  if (size == 0) {
    std::snprintf(out, outSize, "caller");
    return;
  }
  out[size] = '\0';
}

}  // namespace

SessionRecorder::SessionRecorder(const Environment& environment, Clock& clock,
                                 ConsoleEndpoint& console, const NcursesTerminal* screen)
    : directory_(environment.Get("QUORVANE_RECORD")),
      input_(false),
      clock_(clock),
      console_(console),
      screen_(screen) {
  const char* input = environment.Get("QUORVANE_RECORD_INPUT");
  input_ = input && std::strcmp(input, "1") == 0;
  if (directory_ && !*directory_) directory_ = nullptr;
  for (int com = 1; com <= 4; ++com) {
    taps_[com - 1].recorder = this;
    taps_[com - 1].com = com;
  }
}

SessionRecorder::~SessionRecorder() {
  Close();
}

LineTap* SessionRecorder::TapFor(int com) {
  if (!directory_ || com < 1 || com > 4) return nullptr;
  return &taps_[com - 1];
}

bool SessionRecorder::MakePath(const char* directory, const char* caller) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof(when), "%Y%m%dT%H%M%S", &local);
  char name[128];
  FileNamePart(caller, name, sizeof(name));
  const std::size_t length = std::strlen(directory);
  const char* separator = length > 0 && directory[length - 1] == '/' ? "" : "/";
  const int size = std::snprintf(path_, sizeof(path_), "%s%s%s-%d-%s.cast", directory, separator,
                                 when, static_cast<int>(getpid()), name);
  return size > 0 && static_cast<std::size_t>(size) < sizeof(path_);
}

// The caller's line came up: the file and its header. Only the first line
// that comes up is recorded; a failure ends the recording for good.
void SessionRecorder::Begin(int com) {
  if (done_ || com_ != 0) return;
  done_ = true;
  console_protocol::SessionInfo info;
  console_.DescribeSession(info);
  if (!MakePath(directory_, info.caller)) {
    Stop("cannot name a file in", ENAMETOOLONG);
    return;
  }
  fd_ = open(path_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    Stop("cannot create", errno);
    return;
  }
  fchmod(fd_, 0600);  // whatever the umask left
  com_ = com;
  startMicros_ = clock_.MonotonicMicros();
  char title[sizeof(info.caller) + sizeof(info.line) + sizeof(info.bbs) + 16];
  std::snprintf(title, sizeof(title), "%s on %s (%s)", info.caller, info.line, info.bbs);
  buffer_.Header(static_cast<int64_t>(std::time(nullptr)), title);
  gRecorder = this;
  if (WriteWhole()) console_.NoteLine(",record");
}

int64_t SessionRecorder::Millis() {
  return (clock_.MonotonicMicros() - startMicros_) / 1000;
}

void SessionRecorder::Add(bool input, const uint8_t* bytes, std::size_t count) {
  if (fd_ < 0) return;
  // The time is read only for an event that begins here.
  const char kind = input ? 'i' : 'o';
  int64_t millis = buffer_.openKind() == kind ? 0 : Millis();
  for (;;) {
    const std::size_t taken =
        input ? buffer_.Input(millis, bytes, count) : buffer_.Output(millis, bytes, count);
    if (taken == count) return;
    if (!WriteWhole()) return;
    bytes += taken;
    count -= taken;
    millis = Millis();
  }
}

void SessionRecorder::Flush() {
  if (fd_ < 0) return;
  buffer_.CloseEvent();
  WriteWhole();
}

bool SessionRecorder::WriteWhole() {
  if (fd_ < 0) return false;
  if (buffer_.wholeSize() == 0) return true;
  writing_ = true;
  errno = 0;
  const bool whole = WriteAll(fd_, buffer_.whole(), buffer_.wholeSize());
  const int error = errno ? errno : ENOSPC;
  if (whole) {
    written_ += static_cast<int64_t>(buffer_.wholeSize());
    buffer_.Drop(buffer_.wholeSize());
  } else if (ftruncate(fd_, written_) != 0) {
    // Only whole lines were to stay; the last may now be cut short.
  }
  writing_ = false;
  if (!whole) Stop("cannot write", error);
  return whole;
}

void SessionRecorder::Stop(const char* what, int error) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (gRecorder == this) gRecorder = nullptr;
  console_.NoteLine(nullptr);
  char line[sizeof(heldReport_)];
  std::snprintf(line, sizeof(line), "quorvane: session recording stopped: %s %s: %s", what,
                path_[0] ? path_ : directory_, std::strerror(error));
  Report(line);
}

// On the terminal that shows the door's screen the line would land inside
// the drawing: it waits there until the terminal is given back.
void SessionRecorder::Report(const char* line) {
  if (screen_ && screen_->Attached() && standard_error::IsTerminal(screen_->outputDescriptor())) {
    std::snprintf(heldReport_, sizeof(heldReport_), "%s", line);
    return;
  }
  standard_error::WriteLine(line);
}

void SessionRecorder::Close() {
  if (fd_ >= 0) {
    Flush();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    console_.NoteLine(nullptr);
  }
  if (gRecorder == this) gRecorder = nullptr;
  if (heldReport_[0] && !(screen_ && screen_->Attached())) {
    standard_error::WriteLine(heldReport_);
    heldReport_[0] = '\0';
  }
}

void SessionRecorder::RescueAll() {
  SessionRecorder* recorder = gRecorder;
  if (!recorder || recorder->fd_ < 0 || recorder->writing_) return;
  gRecorder = nullptr;
  const CastBuffer::Snapshot settled = recorder->buffer_.Settled();
  if (WriteAll(recorder->fd_, settled.text, settled.size))
    WriteAll(recorder->fd_, settled.tail, settled.tailSize);
  close(recorder->fd_);
  recorder->fd_ = -1;
}

}  // namespace quorvane::host
