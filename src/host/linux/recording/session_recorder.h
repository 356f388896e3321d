#pragma once
// A recording of the session for the sysop to replay (`asciinema play`):
// with QUORVANE_RECORD=DIR, the caller's line, once it is up, is written to
// DIR/<date>T<time>-<pid>-<caller>.cast (mode 0600) in asciinema's cast
// format: what the caller was sent, timed to the millisecond, and with
// QUORVANE_RECORD_INPUT=1 what the caller typed.
//
// The events collect in a fixed buffer that goes to the file whole at every
// wait (Flush) and when it fills, so a door killed at any moment leaves a
// file that is whole up to its last event; the end of the session, a stop
// signal, exit() and a fatal signal (RescueAll) write out the rest. A
// recording that cannot be written stops with one line on standard error
// (held until the end while the sysop's screen is on that terminal) and the
// session goes on as before. Nothing allocates after the constructor.

#include <cstddef>
#include <cstdint>

#include "host/cast/cast_buffer.h"
#include "host/clock.h"
#include "host/host.h"
#include "host/line/line_tap.h"
#include "host/linux/endpoint/console_endpoint.h"
#include "host/linux/terminal/ncurses_terminal.h"

namespace quorvane::host {

class SessionRecorder {
 public:
  // `console` gives the title's caller, line and BBS type, and shows that
  // the session is recorded; `screen` is the door's terminal (nullptr for none).
  SessionRecorder(const Environment& environment, Clock& clock, ConsoleEndpoint& console,
                  const NcursesTerminal* screen);
  ~SessionRecorder();  // Close()
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // What COM`com`'s line tells the recording; nullptr when nothing is recorded.
  LineTap* TapFor(int com);
  // A file is being written.
  bool recording() const { return fd_ >= 0; }
  const char* path() const { return path_; }
  // Before every wait: the events so far to the file.
  void Flush();
  // The last event closed, everything written, the file closed; a line held
  // for standard error goes out now. Idempotent.
  void Close();
  // Async-signal-safe, for the ways out that skip Close(): what the buffer
  // holds, the open event closed, to the file.
  static void RescueAll();

 private:
  class ComTap : public LineTap {
   public:
    void LineUp() override { recorder->Begin(com); }
    void ToCaller(const uint8_t* bytes, std::size_t count) override {
      if (recorder->com_ == com) recorder->Add(false, bytes, count);
    }
    void FromCaller(const uint8_t* bytes, std::size_t count) override {
      if (recorder->com_ == com && recorder->input_) recorder->Add(true, bytes, count);
    }
    SessionRecorder* recorder = nullptr;
    int com = 0;
  };

  void Begin(int com);
  bool MakePath(const char* directory, const char* caller);
  void Add(bool input, const uint8_t* bytes, std::size_t count);
  int64_t Millis();
  bool WriteWhole();
  void Stop(const char* what, int error);
  void Report(const char* line);

  const char* directory_;
  bool input_;
  Clock& clock_;
  ConsoleEndpoint& console_;
  const NcursesTerminal* screen_;
  ComTap taps_[4];
  int com_ = 0;  // the recorded line's port, 0 before it is up
  bool done_ = false;
  int fd_ = -1;
  int64_t startMicros_ = 0;
  int64_t written_ = 0;  // bytes in the file, all of them whole lines
  volatile bool writing_ = false;
  char path_[4096] = {};
  char heldReport_[sizeof(path_) + 256] = {};
  CastBuffer buffer_;
};

}  // namespace quorvane::host
