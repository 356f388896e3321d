// Which descriptors a BBS may name in DOOR32.SYS as the caller's line: real
// sockets, pipes, terminals and the door's own descriptors.
#include "host/linux/lines/handed_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/pseudo_terminal.h"

namespace quorvane::host {
namespace {

std::string Fault(int descriptor, bool socket) {
  const char* fault = HandedDescriptorFault(descriptor, socket);
  return fault ? fault : "";
}

TEST(HandedDescriptorTest, OnlyTheCallersSocketOrTerminal) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int ownSocket[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ownSocket), 0);
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  testing::PseudoTerminal terminal;
  int closed = dup(pipes[0]);
  close(closed);

  const struct {
    const char* what;
    int descriptor;
    bool socket;
    std::string fault;
  } cases[] = {
      {"a socket for a telnet caller", sockets[0], true, ""},
      {"a terminal for a serial caller", terminal.slave(), false, ""},
      {"standard input", 0, true, "it is the door's own standard input"},
      {"standard output", 1, false, "it is the door's own standard output"},
      {"standard error", 2, true, "it is the door's own standard error"},
      {"not open", closed, true, "it is not open"},
      {"negative", -1, true, "it is not open"},
      {"close-on-exec: the door's own", ownSocket[0], true,
       "it is one of the door's own descriptors"},
      {"a pipe for a telnet caller", pipes[0], true, "it is not a socket"},
      {"a terminal for a telnet caller", terminal.slave(), true, "it is not a socket"},
      {"a socket for a serial caller", sockets[0], false, "it is not a terminal device"},
      {"a pipe for a serial caller", pipes[1], false, "it is not a terminal device"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fault(c.descriptor, c.socket), c.fault) << c.what;

  for (int fd : {sockets[0], sockets[1], ownSocket[0], ownSocket[1], pipes[0], pipes[1]}) close(fd);
}

// In a child of its own: `setUp` makes the pseudo-terminal's slave the
// child's own terminal one way or another; the child exits 0 when the slave
// is then refused as the door's own terminal.
template <typename SetUp>
void ExpectTheDoorsOwnTerminal(const char* what, SetUp setUp) {
  testing::PseudoTerminal terminal;
  const std::string slaveName = ptsname(terminal.master());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int slave = setUp(slaveName, terminal.slave());
    const char* fault = HandedDescriptorFault(slave, false);
    _exit(fault && std::strcmp(fault, "it is the door's own terminal") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
}

TEST(HandedDescriptorTest, TheDoorsOwnTerminalIsRefused) {
  ExpectTheDoorsOwnTerminal("the session's controlling terminal", [](const std::string& name, int) {
    setsid();
    return open(name.c_str(), O_RDWR);  // the first terminal a session leader opens is its own
  });
  ExpectTheDoorsOwnTerminal("the terminal standard error is on", [](const std::string&, int slave) {
    setsid();  // no controlling terminal at all
    dup2(slave, STDERR_FILENO);
    return slave;
  });
}

}  // namespace
}  // namespace quorvane::host
