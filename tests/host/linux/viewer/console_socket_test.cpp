// The viewer's connect to a door's console socket: a door that takes no
// connection (its queue full: stopped, hung or flooded) is given up on in time.
#include "host/linux/viewer/console_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "host/linux/endpoint/console_directory.h"
#include "support/temp_dir.h"

namespace quorvane::host::viewer {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(ConsoleSocketTest, AConnectToADoorThatTakesNoneGivesUpAtItsBound) {
  testing::TempDir temp;
  const std::string path = temp / "12345.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  socklen_t length;
  ASSERT_TRUE(console_directory::MakeAddress(path, address, length));
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  // The door's queue fills; a connect that may not wait says so at once.
  std::vector<int> queued;
  for (;;) {
    const int fd = ConnectConsole(path, true, 0);
    if (fd < 0) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
    queued.push_back(fd);
    ASSERT_LT(queued.size(), 64u) << "the queue never fills";
  }

  constexpr int kBoundMillis = 200;
  const auto start = steady_clock::now();
  EXPECT_EQ(ConnectConsole(path, false, kBoundMillis), -1);
  EXPECT_EQ(errno, EAGAIN);
  const auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(kBoundMillis));
  EXPECT_LT(took, milliseconds(30 * kBoundMillis));

  // Room again: connected, and with no time-out left on the socket's sends.
  const int taken = accept(listener, nullptr, nullptr);
  ASSERT_GE(taken, 0);
  const int fd = ConnectConsole(path, false, kBoundMillis);
  ASSERT_GE(fd, 0);
  timeval wait{1, 1};
  socklen_t size = sizeof(wait);
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, &size), 0);
  EXPECT_EQ(wait.tv_sec, 0);
  EXPECT_EQ(wait.tv_usec, 0);
  for (const int open : queued) close(open);
  close(fd);
  close(taken);
  close(listener);
}

}  // namespace
}  // namespace quorvane::host::viewer
