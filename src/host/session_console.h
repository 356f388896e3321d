#pragma once
// What the door tells the sysop's console, the socket a sysop attaches to from
// another terminal (`quorvane attach`): the session's facts when a viewer asks,
// that a local session waits for its sysop, the door's last message, and the end.

#include <cstdint>

namespace quorvane::host {

// The door's part of what `quorvane list` shows; the host adds the rest.
struct SessionFacts {
  char caller[64] = {};  // UTF-8
  char bbs[32] = {};     // the BBS type of the configuration, as written
  int comPort = 0;       // 1..4, 0 for none
  bool remote = false;   // a caller on a line; false: a local session
  int minutesOn = 0;
  int minutesLeft = 0;
  int secondsWaiting = 0;  // since the door began waiting for a key; 0 while it is busy
};

class SessionFactsSource {
 public:
  virtual ~SessionFactsSource() = default;
  virtual void Describe(SessionFacts& facts) = 0;
};

class SessionConsole {
 public:
  virtual ~SessionConsole() = default;
  // The source lives until it is taken away again (nullptr).
  virtual void SetFactsSource(SessionFactsSource* source) = 0;
  // A local session starts: without a terminal its sysop can only attach.
  virtual void AwaitSysop() = 0;
  // A message the door ended or is ending on (UTF-8).
  virtual void NoteMessage(const char* utf8Line) = 0;
  // The door has ended with this code; viewers are told and let go.
  virtual void SessionEnded(int exitCode) = 0;
};

}  // namespace quorvane::host
