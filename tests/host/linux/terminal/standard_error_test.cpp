/*
 * Checks when two descriptors count as one terminal, and how lines reach standard error.
 * Pseudo-terminals stand in for the door's terminal, and a child session gives /dev/tty something
 * to refer to. For the rest, standard error is led into a pipe or a pseudo-terminal for a while
 * and then put back.
 */
#include "host/linux/terminal/standard_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/own_session.h"
#include "support/pseudo_terminal.h"

namespace quorvane::host::standard_error {
namespace {

using testing::PseudoTerminal;

// In a child of its own session whose controlling terminal is `door`: which
// descriptors count as that terminal. Returns the verdicts as bits.
int VerdictsInOwnSession(int door, int other) {
  return testing::VerdictsInOwnSession(door, [&] {
    // /dev/tty opens only in a process with a controlling terminal, and has a device number of its
    // own, so comparing device numbers would not match it to the door.
    const int viaDevTty = open("/dev/tty", O_RDWR | O_NOCTTY);
    const int reopened = open(ttyname(door), O_RDWR | O_NOCTTY);
    int pipeEnds[2];
    // The seven bits add up to 127 at most, so 255 can't be taken for a verdict.
    if (viaDevTty < 0 || reopened < 0 || pipe(pipeEnds) != 0) return 255;
    int bits = 0;
    if (SameTerminal(door, door)) bits |= 1;
    if (SameTerminal(door, reopened)) bits |= 2;
    if (SameTerminal(viaDevTty, door)) bits |= 4;
    if (SameTerminal(viaDevTty, reopened)) bits |= 8;
    // From here on a set bit is a wrong match; the four above must all be set, giving 15.
    if (SameTerminal(door, other) || SameTerminal(viaDevTty, other)) bits |= 16;
    if (SameTerminal(door, pipeEnds[1]) || SameTerminal(pipeEnds[0], pipeEnds[1])) bits |= 32;
    if (SameTerminal(door, -1)) bits |= 64;
    return bits;
  });
}

TEST(StandardErrorTest, TellsTheDoorsTerminalFromEveryOtherDescriptor) {
  PseudoTerminal door;
  PseudoTerminal other;
  EXPECT_EQ(VerdictsInOwnSession(door.slave(), other.slave()), 1 | 2 | 4 | 8);
  // Outside a session of its own, too, one terminal opened twice is one.
  PseudoTerminal apart;
  const int again = open(ttyname(apart.slave()), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(SameTerminal(apart.slave(), again));
  EXPECT_FALSE(SameTerminal(apart.slave(), other.slave()));
  close(again);
}

// Standard error into a pipe while it lives.
class StandardErrorPipe {
 public:
  StandardErrorPipe() {
    // Non-blocking, so that Take stops once the pipe is empty. The write end stays open here, and
    // a blocking read would wait forever.
    EXPECT_EQ(pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(pipe_[1], STDERR_FILENO);
  }
  ~StandardErrorPipe() {
    // Standard error goes back first, so that it no longer refers to the pipe when the ends are
    // closed.
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  std::string Take() {
    std::string text;
    char bytes[4096];
    ssize_t got;
    while ((got = read(pipe_[0], bytes, sizeof(bytes))) > 0) text.append(bytes, got);
    return text;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(StandardErrorTest, EachLineIsOneLine) {
  struct Case {
    const char* what;
    std::string line;
    std::string written;
  };
  // The three-byte character fills bytes 1022 to 1024. The cut falls within it, so it goes whole,
  // leaving 1021 bytes and the line end.
  const std::string longLine = std::string(1021, 'x') + "\xE2\x96\xA0 end";
  // Each control byte becomes one question mark, so \r\n gives two, while the [2J after an escape
  // stays as harmless text.
  const Case cases[] = {
      {"plain UTF-8", "\xE2\x96\xA0 ERROR: C:\\BBS\\DOOR.SYS not found!",
       "\xE2\x96\xA0 ERROR: C:\\BBS\\DOOR.SYS not found!\n"},
      {"line ends and escapes", "one\r\ntwo\x1B[2J\x7F", "one??two?[2J?\n"},
      {"empty", "", "\n"},
      {"too long: cut before a character it would split", longLine, std::string(1021, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    StandardErrorPipe log;
    WriteLine(c.line.c_str());
    EXPECT_EQ(log.Take(), c.written) << c.what;
  }
}

TEST(StandardErrorTest, StandardErrorOnAPipeIsNoTerminal) {
  PseudoTerminal door;
  StandardErrorPipe log;
  EXPECT_FALSE(IsTerminal(door.slave()));
  EXPECT_FALSE(IsTerminal(-1));
  const int saved = dup(STDERR_FILENO);
  dup2(door.slave(), STDERR_FILENO);
  // The verdict is taken while standard error is the terminal, but checked only once the pipe is
  // back in place.
  const bool same = IsTerminal(door.slave());
  dup2(saved, STDERR_FILENO);
  close(saved);
  EXPECT_TRUE(same);
}

}  // namespace
}  // namespace quorvane::host::standard_error
