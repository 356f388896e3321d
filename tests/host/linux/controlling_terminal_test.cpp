#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/linux/linux_host.h"
#include "support/own_session.h"
#include "support/pseudo_terminal.h"

namespace quorvane::host {
namespace {

using testing::PseudoTerminal;

// In a child of its own session whose controlling terminal is `controlling`:
// the terminal itself, the same terminal opened again through /dev/tty,
// another terminal and a pipe. Returns the child's verdicts as bits.
int VerdictsInOwnSession(int controlling, int other) {
  return testing::VerdictsInOwnSession(controlling, [&] {
    const int viaDevTty = open("/dev/tty", O_RDWR | O_NOCTTY);
    int pipeEnds[2];
    if (viaDevTty < 0 || pipe(pipeEnds) != 0) return 255;
    int bits = 0;
    if (IsControllingTerminal(controlling)) bits |= 1;
    if (IsControllingTerminal(viaDevTty)) bits |= 2;
    if (IsControllingTerminal(other)) bits |= 4;
    if (IsControllingTerminal(pipeEnds[0])) bits |= 8;
    return bits;
  });
}

TEST(ControllingTerminalTest, TellsTheControllingTerminalFromOthers) {
  PseudoTerminal caller;
  PseudoTerminal sysop;
  // A caller's pseudo-terminal that is also the controlling terminal is the
  // same terminal as /dev/tty, though the two report different device numbers.
  EXPECT_EQ(VerdictsInOwnSession(caller.slave(), sysop.slave()), 1 | 2);
}

}  // namespace
}  // namespace quorvane::host
