/*
 * Shows a running door's screen on this terminal and sends the keys typed here back to it over the
 * door's console socket. AttachToDoor connects and hands the descriptor to a Viewer, whose Run
 * says hello, waits for the session facts, takes the terminal and then polls signals, socket,
 * keyboard and terminal room in one loop. Frames from the socket change screen_ or switch to the
 * sysop's shell and back; while the shell runs, raw bytes pass both ways instead of keystrokes and
 * screens. Whatever ends the session goes through Stop, and Finish gives the terminal back before
 * it reports the outcome.
 */
#include "host/linux/viewer/attach_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "host/linux/process/signal_events.h"
#include "host/linux/terminal/ncurses_terminal.h"
#include "host/linux/terminal/screen_text.h"
#include "host/linux/terminal/terminal_rescue.h"
#include "host/linux/viewer/console_socket.h"
#include "host/linux/write_all.h"
#include "host/sysop_protocol/console_protocol.h"

namespace quorvane::host::viewer {
namespace {

namespace protocol = console_protocol;
using Reader = protocol::FrameReader;

// How long a door may take to greet a viewer, its connection taken first.
constexpr int kGreetingMillis = 5000;

// Owns the socket descriptor from construction to destruction. unread_ points into input_, which
// the next read overwrites, so ReadSocket is called only after the reader has asked for more.
class Viewer {
 public:
  Viewer(pid_t pid, int fd, int64_t greetByMillis)
      : pid_(pid), fd_(fd), greetByMillis_(greetByMillis) {}
  ~Viewer() { close(fd_); }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  int Run();

 private:
  enum class Outcome { kRunning, kDetached, kEnded, kDoorSaidNo, kBroken };

  bool Greet(protocol::SessionInfo& info);
  bool ReadSocket();
  void TakeFrames();
  void Handle(const protocol::Frame& frame);
  void TakeKeys();
  void TakeShellInput();
  void BeginShell();
  void EndShell();
  void SendSize();
  void Send(std::span<const uint8_t> frame);
  void Stop(Outcome outcome, std::string_view message);
  int Finish();

  const pid_t pid_;
  const int fd_;
  // A point on NowMillis's clock, not a duration.
  const int64_t greetByMillis_;
  SignalEvents signals_;  // before ncurses starts, so that it leaves these signals alone
  NcursesTerminal terminal_;
  Reader reader_;
  protocol::Screen screen_;
  // Set by the first full screen; until then a kChanges frame has nothing to apply to and counts
  // as unreadable.
  bool hasScreen_ = false;
  // Collects the changes of several frames until TakeFrames draws them together.
  bool screenChanged_ = false;
  bool inShell_ = false;
  // Set by the first failed send, after which Send does nothing. It does not end the session: the
  // socket is still read, so a last word from the door can arrive.
  bool doorGone_ = false;
  // Holds the terminal's modes only while inShell_ is true.
  termios beforeShell_{};

  uint8_t input_[16384] = {};
  std::span<const uint8_t> unread_;
  // Shared by nearly all outgoing frames; each is handed to Send before the next one is encoded
  // over it.
  uint8_t output_[protocol::kMaxFrame] = {};

  Outcome outcome_ = Outcome::kRunning;
  uint8_t exitCode_ = 0;
  std::string message_;
};

// "Mara Quill, telnet 203.0.113.5:51234"; a local logon has no name until it is typed.
std::string SessionInWords(const protocol::SessionInfo& info) {
  // The line stands in where the session has no state text.
  const std::string where = info.state[0] ? info.state : info.line;
  return info.caller[0] ? std::string(info.caller) + ", " + where : where;
}

// One line for the sysop; on a terminal broken between words to fit its width.
void SayOnTerminal(std::FILE* stream, const std::string& line) {
  // A stream that is no terminal, or one without a known width, gets the line unbroken, so
  // redirected output is not wrapped.
  winsize size{};
  if (isatty(fileno(stream)) != 1 || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 ||
      size.ws_col == 0) {
    std::fprintf(stream, "%s\n", line.c_str());
    return;
  }
  std::string_view rest = line;
  for (std::string_view row = TakeWrappedRow(rest, size.ws_col); !row.empty();
       row = TakeWrappedRow(rest, size.ws_col))
    std::fprintf(stream, "%.*s\n", static_cast<int>(row.size()), row.data());
  std::fflush(stream);
}

// Monotonic time, so setting the system clock neither shortens nor stretches the greeting limit.
int64_t NowMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int Viewer::Run() {
  // Room for the header and two payload bytes, the protocol version and the mode.
  uint8_t hello[protocol::kHeaderBytes + 2];
  Send({hello, protocol::EncodeHello(hello, {protocol::kVersion, protocol::kModeAttach})});
  protocol::SessionInfo info;
  if (!Greet(info)) return Finish();
  // For the sysop's shell, should it come: this terminal's type and size.
  const char* type = std::getenv("TERM");
  // Sent only to a door that said it takes the type, and only when the value passes the protocol's
  // own check.
  if (info.takesTerm && protocol::IsTerminalType(type ? type : ""))
    Send({output_, protocol::EncodeTerm(output_, type ? type : "")});
  SendSize();
  SayOnTerminal(stdout, "Attached to " + DoorName(pid_) + " (" + SessionInWords(info) +
                            "). Ctrl-] detaches; the door goes on running.");
  // SayOnTerminal does not flush when the width is unknown, so the line is pushed out here before
  // the terminal is taken.
  std::fflush(stdout);
  // Installed before Open, so a fatal signal finds the handlers in place from the moment the
  // terminal is taken.
  terminal_rescue::InstallLastResorts();
  // Said again under the door's screen wherever the terminal has a row for it.
  char note[kScreenColumns + 1];
  // Cut off at kScreenColumns characters, so the note fits one row of the door's screen.
  std::snprintf(note, sizeof(note), "Ctrl-] detaches from %s; it goes on running.",
                DoorName(pid_).c_str());
  terminal_.SetNote(note);
  if (!terminal_.Open(STDIN_FILENO, STDOUT_FILENO)) {
    Send({output_, protocol::EncodeDetach(output_)});
    Stop(Outcome::kBroken, "this terminal cannot show the door's screen (see TERM)");
    return Finish();
  }
  TakeFrames();  // the screen may have come with the greeting
  while (outcome_ == Outcome::kRunning) {
    // The terminal's room too: a frame held back while it was slow to take
    // bytes is drawn when it drains, not at the door's next change.
    pollfd fds[4] = {{signals_.WakeDescriptor(), POLLIN, 0},
                     {fd_, POLLIN, 0},
                     {STDIN_FILENO, POLLIN, 0},
                     {terminal_.RoomDescriptor(), POLLOUT, 0}};
    // poll skips an entry whose descriptor is negative, so a RoomDescriptor of -1 leaves
    // fds[3].revents at 0. An interrupted poll goes on, because the signal itself is looked at
    // next.
    if (poll(fds, 4, -1) < 0 && errno != EINTR) {
      Stop(Outcome::kBroken, std::strerror(errno));
      break;
    }
    const SignalEvents::Arrived arrived = signals_.Take();
    if (arrived.resize) {
      // During the shell the new size matters to the door's side; otherwise only the local drawing
      // has to follow it.
      if (inShell_)
        SendSize();
      else
        terminal_.HandleResize();
    }
    if (signals_.stopRequested()) {
      Send({output_, protocol::EncodeDetach(output_)});
      Stop(Outcome::kDetached, {});
      break;
    }
    if (fds[3].revents) terminal_.HandleRoom();
    // Tests for any event, not just POLLIN: a hang-up or error must reach read too, which first
    // delivers bytes still queued and then reports the end.
    if (fds[1].revents) {
      if (!ReadSocket()) break;
      TakeFrames();
    }
    // A frame just handled may have ended the session; keys are not sent after that.
    if (outcome_ != Outcome::kRunning) break;
    // Input comes before the hang-up test, so bytes still waiting are taken when both are reported
    // together.
    if (fds[2].revents & POLLIN) {
      if (inShell_)
        TakeShellInput();
      else
        TakeKeys();
    } else if (fds[2].revents) {  // the terminal has gone: nobody is watching any more
      Send({output_, protocol::EncodeDetach(output_)});
      Stop(Outcome::kDetached, {});
    }
  }
  return Finish();
}

// The first whole frame decides: session facts succeed, an error frame is the door's refusal, and
// anything else means no greeting. A frame may arrive in pieces, so the loop feeds and reads until
// one is complete.
bool Viewer::Greet(protocol::SessionInfo& info) {
  const int64_t deadline = greetByMillis_;
  for (;;) {
    protocol::Frame frame;
    const Reader::Result result = reader_.Feed(unread_, frame);
    if (result == Reader::Result::kMalformed) {
      Stop(Outcome::kBroken, DoorName(pid_) + " does not speak this viewer's protocol");
      return false;
    }
    if (result == Reader::Result::kFrame) {
      std::string_view text;
      if (protocol::DecodeInfo(frame, info)) return true;
      if (protocol::DecodeError(frame, text)) {
        Stop(Outcome::kDoorSaidNo, text);
      } else {
        Stop(Outcome::kBroken, DoorName(pid_) + " did not greet this viewer");
      }
      return false;
    }
    pollfd readable{fd_, POLLIN, 0};
    // The limit is shared with the connecting: if that took 1200 ms of the 5000, 3800 ms are left
    // here, and a door sending byte by byte gains no extra time.
    const int64_t left = deadline - NowMillis();
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) == 0) {
      Stop(Outcome::kBroken, DoorName(pid_) + " does not answer");
      return false;
    }
    if (!ReadSocket()) return false;
  }
}

// False, with the outcome settled, when the door has closed the connection.
bool Viewer::ReadSocket() {
  const ssize_t got = read(fd_, input_, sizeof(input_));
  // Nothing was read and unread_ is unchanged; the caller simply goes round again.
  if (got < 0 && errno == EINTR) return true;
  if (got > 0) {
    unread_ = {input_, static_cast<std::size_t>(got)};
    return true;
  }
  Stop(Outcome::kBroken,
       "the connection to " + DoorName(pid_) + " ended without a word from it: the door is gone");
  return false;
}

// Handles each complete frame already received and leaves a partial one to the reader until more
// bytes come. Stops at once when a frame settles the outcome.
void Viewer::TakeFrames() {
  protocol::Frame frame;
  while (outcome_ == Outcome::kRunning) {
    const Reader::Result result = reader_.Feed(unread_, frame);
    if (result == Reader::Result::kNeedMore) break;
    if (result == Reader::Result::kMalformed) {
      Stop(Outcome::kBroken, DoorName(pid_) + " sent what this viewer cannot read");
      return;
    }
    Handle(frame);
  }
  // One drawing for everything that came at once.
  if (screenChanged_ && !inShell_ && outcome_ == Outcome::kRunning) {
    terminal_.Present(screen_.Image());
    screenChanged_ = false;
  }
}

// A case that returns has accepted its frame; one that breaks falls to the Stop at the end, so a
// frame that cannot be decoded or comes out of turn, such as shell output with no shell begun,
// ends the session.
void Viewer::Handle(const protocol::Frame& frame) {
  uint8_t exitCode = 0;
  std::string_view text;
  switch (frame.type) {
    case protocol::frame::kScreen:
      if (!protocol::DecodeScreen(frame, screen_)) break;
      hasScreen_ = screenChanged_ = true;
      return;
    case protocol::frame::kChanges:
      if (!hasScreen_ || !protocol::DecodeChanges(frame, screen_)) break;
      screenChanged_ = true;
      return;
    case protocol::frame::kShellBegin:
      if (inShell_ || !protocol::DecodeEmpty(frame)) break;
      BeginShell();
      return;
    case protocol::frame::kShellOut:
      if (!inShell_) break;
      // the shell's output onto this terminal, however slowly it takes it
      WriteAll(STDOUT_FILENO, frame.payload.data(), frame.payload.size());
      return;
    case protocol::frame::kShellEnd:
      if (!inShell_ || !protocol::DecodeEmpty(frame)) break;
      EndShell();
      return;
    case protocol::frame::kEnd:
      if (!protocol::DecodeEnd(frame, exitCode, text)) break;
      // Stored before Stop ends the loop, since Finish prints it.
      exitCode_ = exitCode;
      Stop(Outcome::kEnded, text);
      return;
    case protocol::frame::kError:
      if (!protocol::DecodeError(frame, text)) break;
      Stop(Outcome::kDoorSaidNo, text);
      return;
    case protocol::frame::kInfo:
      return;  // facts the viewer already has
    default:
      break;
  }
  Stop(Outcome::kBroken, DoorName(pid_) + " sent what this viewer cannot read");
}

// Empties the key queue in one go, as one read of the terminal may yield several keys. The detach
// character is kept here and not passed to the door.
void Viewer::TakeKeys() {
  Keystroke key;
  while (outcome_ == Outcome::kRunning && terminal_.PollKey(key)) {
    if (key.ascii == kDetachCharacter) {
      Send({output_, protocol::EncodeDetach(output_)});
      Stop(Outcome::kDetached, {});
      return;
    }
    Send({output_, protocol::EncodeKey(output_, key)});
  }
}

// In the shell every byte is the shell's, Ctrl-C and Ctrl-] among them.
void Viewer::TakeShellInput() {
  uint8_t bytes[4096];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof(bytes));
  // Nothing to read after all; back to the poll loop rather than treating it as the terminal's
  // end.
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    Send({output_, protocol::EncodeDetach(output_)});
    Stop(Outcome::kDetached, {});
    return;
  }
  Send({output_, protocol::EncodeBytes(output_, protocol::frame::kShellIn,
                                       {bytes, static_cast<std::size_t>(got)})});
}

// The order matters: ncurses lets go of the terminal first, then its modes are saved, and only
// then does raw mode begin. Raw mode makes Ctrl-C arrive as byte 3 instead of raising SIGINT in
// this process.
void Viewer::BeginShell() {
  terminal_.Suspend();
  tcgetattr(STDIN_FILENO, &beforeShell_);
  termios raw = beforeShell_;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  inShell_ = true;
  SendSize();
}

// Undoes BeginShell in reverse, with the saved modes back before ncurses resumes.
void Viewer::EndShell() {
  tcsetattr(STDIN_FILENO, TCSANOW, &beforeShell_);
  inShell_ = false;
  terminal_.Resume();
  // Asks for a redraw even if no screen frame came meanwhile, since the shell has written over the
  // terminal. TakeFrames, which is running this, draws it once the frames are used up.
  screenChanged_ = hasScreen_;
}

void Viewer::SendSize() {
  winsize size{};
  // winsize lists rows before columns, so the fallback is 25 rows of 80 columns, while EncodeSize
  // is given the columns first.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    size = {25, 80, 0, 0};
  Send({output_, protocol::EncodeSize(output_, {size.ws_col, size.ws_row})});
}

// A door that has gone says so on the connection: what is sent is lost then.
void Viewer::Send(std::span<const uint8_t> frame) {
  if (!doorGone_ && !SendAll(fd_, frame.data(), frame.size())) doorGone_ = true;
}

// The first outcome stands and later calls change nothing. Trailing newlines go because
// SayOnTerminal ends the line itself: "Bye\n\n" is kept as "Bye".
void Viewer::Stop(Outcome outcome, std::string_view message) {
  if (outcome_ != Outcome::kRunning) return;
  outcome_ = outcome;
  message_ = message;
  while (!message_.empty() && message_.back() == '\n') message_.pop_back();
}

// Modes and screen are put back before anything is printed, so the closing line lands on the
// normal terminal. The result is 0 for a detach or an ended door, whatever the door's own exit
// code, and 1 for a refusal or a broken connection.
int Viewer::Finish() {
  if (inShell_) tcsetattr(STDIN_FILENO, TCSANOW, &beforeShell_);
  inShell_ = false;
  terminal_.Close();
  switch (outcome_) {
    case Outcome::kRunning:
    case Outcome::kDetached:
      SayOnTerminal(stdout, "Detached from " + DoorName(pid_) + "; it goes on running.");
      return 0;
    case Outcome::kEnded:
      SayOnTerminal(stdout, "The door of process " + std::to_string(pid_) +
                                " ended with exit code " + std::to_string(exitCode_) +
                                (message_.empty() ? "." : ": " + message_));
      return 0;
    case Outcome::kDoorSaidNo:  // a refusal, or the door dropped this viewer
      SayOnTerminal(stderr, "quorvane attach: " + DoorName(pid_) + " says: " + message_);
      return 1;
    case Outcome::kBroken:
      SayOnTerminal(stderr, "quorvane attach: " + message_);
      return 1;
  }
  return 1;
}

}  // namespace

int AttachToDoor(pid_t pid, const char* socketPath) {
  // The door's screen and keyboard need a terminal; without one nothing is connected.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "quorvane attach: standard input and output must be a terminal\n");
    return 1;
  }
  // Taken before connecting, so connection and greeting share one limit.
  const int64_t greetBy = NowMillis() + kGreetingMillis;
  const int fd = ConnectConsole(socketPath, false, kGreetingMillis);
  // ENOENT means there is no socket file; ECONNREFUSED means the file is there but nobody listens
  // on it.
  if (fd < 0 && (errno == ENOENT || errno == ECONNREFUSED)) {
    std::fprintf(stderr, "quorvane attach: no door session of process %d is running\n",
                 static_cast<int>(pid));
    return 1;
  }
  if (fd < 0 && errno == EAGAIN) {
    std::fprintf(stderr,
                 "quorvane attach: %s does not answer: it has taken no connection within %d s\n",
                 DoorName(pid).c_str(), kGreetingMillis / 1000);
    return 1;
  }
  if (fd < 0) {
    // Saved first, since DoorName and the printing may change errno before strerror reads it.
    const int error = errno;
    std::fprintf(stderr, "quorvane attach: cannot reach %s (%s): %s\n", DoorName(pid).c_str(),
                 socketPath, std::strerror(error));
    return 1;
  }
  // From here the descriptor belongs to the Viewer, which closes it when this function returns.
  Viewer viewer(pid, fd, greetBy);
  return viewer.Run();
}

}  // namespace quorvane::host::viewer
