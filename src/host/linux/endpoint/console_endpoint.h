#pragma once
// The door's end of the sysop's console: a Unix socket DIR/<pid>.sock that
// viewers (`quorvane attach`, `quorvane list`) connect to. Peers of another
// user (SO_PEERCRED, root excepted) are refused. An attached viewer gets the
// screen the door presents and its keys go into the door's keyboard in the
// order they arrive, as the sysop's own keyboard's would.
//
// A viewer never holds the door back: its updates are coalesced (what it is
// sent next is the difference between what it has and the screen as it is
// then), its buffers are fixed, and one that stops reading for
// kStallMicros, or sends what the protocol does not allow, is dropped with a
// line on standard error. The endpoint wakes the door only when a viewer
// sends something or has room again for output it is waiting to take, and
// when a connection's time to say HELLO is up.
//
// Any process of the sysop's user may connect, so a connection holds a
// viewer's place only once it has said HELLO (within kHelloMicros), and the
// lines about refused and dropped connections are a few and then a count.
//
// Everything is made at Start(); nothing allocates afterwards.

#include <poll.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>

#include "host/clock.h"
#include "host/host.h"
#include "host/serial_line.h"
#include "host/session_console.h"
#include "host/sysop_protocol/console_protocol.h"
#include "host/sysop_terminal.h"

namespace quorvane::host {

// The sysop's shell while it runs for a viewer: what the endpoint hands it.
class ConsoleShell {
 public:
  virtual ~ConsoleShell() = default;
  virtual void Input(std::span<const uint8_t> bytes) = 0;
  virtual void Resize(console_protocol::TerminalSize size) = 0;
  // The viewer detached or was dropped while the shell ran.
  virtual void ViewerGone() = 0;
};

// Who is at the other end of a viewer's connection.
struct ConsolePeer {
  uid_t uid = 0;
  pid_t pid = 0;
};
// False when the kernel cannot say; the connection is then closed.
using ConsolePeerLookup = bool (*)(int fd, ConsolePeer& peer);
// SO_PEERCRED: the credentials the peer had when it connected.
bool KernelConsolePeer(int fd, ConsolePeer& peer);

class ConsoleEndpoint : public SessionConsole {
 public:
  static constexpr int kMaxViewers = 8;
  // Descriptors for the waiter: the listening socket and the viewers.
  static constexpr int kMaxPollDescriptors = 1 + kMaxViewers;
  static constexpr int64_t kStallMicros = 10'000'000;
  static constexpr int64_t kBusyPollMicros = 10'000;
  static constexpr int kKeyQueueSize = 64;
  static constexpr int64_t kHelloMicros = 3'000'000;
  // Refusals said in a row; the rest are counted and said as one line once
  // kRefusalQuietMicros have passed since the first of them.
  static constexpr int kRefusalsSaid = 5;
  static constexpr int64_t kRefusalQuietMicros = 60'000'000;
  // How long the end waits for viewers to take the END frame.
  static constexpr int kEndFlushMillis = 1000;

  // `lines` are the host's COM1..COM4 (described in INFO); `own` is the door's
  // terminal, which decides where the console's own messages go.
  ConsoleEndpoint(Clock& clock, const Environment& environment, SysopTerminal& own,
                  SerialLine* const* lines);
  ~ConsoleEndpoint() override;
  ConsoleEndpoint(const ConsoleEndpoint&) = delete;
  ConsoleEndpoint& operator=(const ConsoleEndpoint&) = delete;

  // Makes the socket. False (and a line on standard error, once) when the
  // console is unavailable; also false, silently, when it is turned off.
  bool Start();
  // Closes every viewer and removes the socket. Idempotent.
  void Stop();
  bool listening() const { return listenFd_ >= 0; }
  // Tests pretend to be another user here.
  void SetPeerLookup(ConsolePeerLookup lookup) { peerLookup_ = lookup; }
  const char* socketPath() const { return socketPath_; }

  // --- The waiter ---
  // Fills `fds` with what to wait on; returns how many.
  int PollDescriptors(pollfd* fds, int room);
  // What the wait found on the descriptors PollDescriptors gave.
  void HandleEvents(const pollfd* fds, int count);
  // Looks at every descriptor without waiting, when the waiter has not for
  // kBusyPollMicros (a door that is busy and does not wait).
  void PollIfDue();
  // When the endpoint next has something to do without an event (a greeting
  // that runs out, refusals to count); INT64_MAX for never.
  int64_t WakeMicros() const;

  // --- The door's side ---
  void Present(const ScreenImage& image);
  bool KeysWaiting() const { return keyCount_ > 0; }
  // The next key from any viewer; `viewer` says whose (for the shell).
  bool TakeKey(Keystroke& key, int& viewer);
  // The viewer whose key the door took last, while it is still attached; -1 for none.
  int lastKeyViewer() const { return lastKeyViewer_; }
  void NoteKeyFromOwnTerminal() { lastKeyViewer_ = -1; }
  // The process of an attached viewer, 0 when it is not attached.
  pid_t ViewerPid(int viewer) const { return ViewerAttached(viewer) ? viewers_[viewer].pid : 0; }
  int viewerCount() const;

  // --- SessionConsole ---
  void SetFactsSource(SessionFactsSource* source) override { facts_ = source; }
  void AwaitSysop() override;
  void NoteMessage(const char* utf8Line) override;
  void SessionEnded(int exitCode) override;

  // --- The session's recording ---
  // The session as INFO tells it (caller, BBS type, line), for a title.
  void DescribeSession(console_protocol::SessionInfo& info) { Describe(info); }
  // A note INFO adds to the line (",record"); nullptr for none. Kept as given.
  void NoteLine(const char* note) { lineNote_ = note; }

  // --- The sysop's shell on a viewer ---
  // SHELL_BEGIN to the viewer; from then on its SHELL_IN and SIZE go to
  // `shell` and it gets no screen updates. False when it is not attached.
  bool BeginShell(int viewer, ConsoleShell& shell);
  // SHELL_END and the whole screen to the viewer, if it is still there.
  void EndShell();
  bool ShellViewerAttached() const { return ViewerAttached(shellViewer_); }
  // The viewer's terminal, for the shell's pseudo-terminal.
  console_protocol::TerminalSize ShellSize() const;
  // The viewer's terminal type, for the shell's TERM ("" for none); nullptr
  // when the viewer did not say, so the shell keeps the door's.
  const char* ShellTerminalType() const;
  // How many bytes of the shell's output the viewer can be sent now.
  std::size_t ShellRoom() const;
  // SHELL_OUT frames; no more than ShellRoom() bytes.
  bool SendShellOutput(std::span<const uint8_t> bytes);

 private:
  enum class Phase { kFree, kGreeting, kAttached, kClosing };
  struct Viewer {
    int fd = -1;
    Phase phase = Phase::kFree;
    pid_t pid = 0;
    console_protocol::FrameReader reader;
    uint8_t out[2 * console_protocol::kMaxFrame];
    std::size_t outStart = 0;
    std::size_t outEnd = 0;
    console_protocol::Screen sent;  // what the viewer shows
    int64_t stalledSince = -1;
    int64_t helloDue = 0;  // while greeting
    // What is to follow as soon as there is room: the whole screen (after a
    // shell), then END.
    bool owesScreen = false;
    bool owesEnd = false;
    console_protocol::TerminalSize size;
    // Its TERM frame: the type for its shell, and whether it sent one.
    char terminalType[console_protocol::kMaxTermLength + 1] = {};
    bool terminalTypeSent = false;
  };
  struct QueuedKey {
    Keystroke key;
    int viewer = -1;
  };

  void Accept();
  void Refuse(int fd, const char* message);
  // How many bytes to read from a viewer now.
  std::size_t ReadLimit(int index) const;
  void Read(int index);
  void HandleFrame(int index, const console_protocol::Frame& frame);
  void Greet(int index, const console_protocol::Hello& hello);
  bool Append(Viewer& viewer, std::span<const uint8_t> frame);
  void Flush(int index);
  void Refresh(int index);
  void Drop(int index, const char* reason);
  void Close(int index);
  void CheckStalls();
  void PayWhatIsOwed(Viewer& viewer);
  bool HelloHeader(const console_protocol::FrameReader& reader) const;
  void Describe(console_protocol::SessionInfo& info);
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A refused or dropped connection: said while few, else counted.
  void Complain(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The count of complaints not said, once their time is up (or at the end).
  void SayComplaintCount(bool atEnd);
  void PushKey(Keystroke key, int viewer);
  void CurrentScreen(console_protocol::Screen& screen) const;
  bool ViewerAttached(int viewer) const;

  Clock& clock_;
  const Environment& environment_;
  SysopTerminal& own_;
  SerialLine* const* lines_;
  SessionFactsSource* facts_ = nullptr;
  const char* lineNote_ = nullptr;
  ConsoleShell* shell_ = nullptr;
  int shellViewer_ = -1;

  ConsolePeerLookup peerLookup_ = KernelConsolePeer;
  int listenFd_ = -1;
  char socketPath_[sizeof(sockaddr_un{}.sun_path)] = {};  // for viewers and messages
  // The console directory, held open: the socket is removed through it.
  int directoryFd_ = -1;
  char socketName_[32] = {};
  bool started_ = false;
  bool awaitAnnounced_ = false;
  char lastMessage_[512] = {};
  uint8_t exitCode_ = 0;
  int complaintsSaid_ = 0;
  int complaintsUnsaid_ = 0;
  int64_t complaintsSince_ = 0;

  Viewer viewers_[kMaxViewers];
  int attachedCount_ = 0;
  int64_t lastLookMicros_ = 0;
  // The screen as last presented: video memory itself, copied only when a viewer needs it.
  ScreenImage image_;
  bool imagePresented_ = false;
  console_protocol::Screen current_;

  QueuedKey keys_[kKeyQueueSize];
  int keyHead_ = 0;
  int keyCount_ = 0;
  int lastKeyViewer_ = -1;

  // Scratch for one frame being built.
  uint8_t frame_[console_protocol::kMaxFrame];
};

}  // namespace quorvane::host
