// Every kind of caller's line hands the UART the same bytes: the simulated
// line of the tests holds the protocol a real line does.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/linux/lines/fd_line.h"
#include "host/linux/linux_clock.h"
#include "host/sim/memory_line.h"

namespace quorvane::host {
namespace {

std::string Hex(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    char two[4];
    std::snprintf(two, sizeof(two), "%s%02X", text.empty() ? "" : " ", static_cast<uint8_t>(c));
    text += two;
  }
  return text;
}

// Takes what the line gives, as the UART pulls it, until `count` bytes came
// or the line stays quiet.
std::string Pull(SerialLine& line, std::size_t count) {
  std::string got;
  for (int tries = 0; got.size() < count && tries < 100; ++tries) {
    uint8_t bytes[16];  // the receive FIFO's size
    const std::size_t n = line.Receive(bytes, sizeof(bytes));
    got.append(reinterpret_cast<char*>(bytes), n);
    if (n > 0 || line.WaitDescriptor() < 0) continue;
    pollfd ready{line.WaitDescriptor(), POLLIN, 0};
    if (poll(&ready, 1, 50) < 0) break;
  }
  return got;
}

TEST(LineKindsTest, EnterAsOneKeyOnEveryLineKind) {
  const std::string wire(
      "1\r\n2\r\0"
      "3",
      7);
  for (const bool telnet : {false, true}) {
    for (const CharsetSetting charset : {CharsetSetting::kCp437, CharsetSetting::kUtf8}) {
      SCOPED_TRACE(std::string(telnet ? "telnet, " : "") +
                   (charset == CharsetSetting::kUtf8 ? "utf8" : "cp437"));

      MemoryLine memory;
      memory.UseCharset(charset, nullptr, telnet);
      ASSERT_TRUE(memory.Open());
      memory.Inject(wire);
      EXPECT_EQ(Hex(Pull(memory, 5)), "31 0D 32 0D 33") << "the simulated line";

      LinuxClock clock;
      int fds[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
      {
        FdLine fd(clock, "COM1", telnet, fds[0]);
        fd.UseCharset(charset, true, nullptr);
        ASSERT_TRUE(fd.Open());
        ASSERT_EQ(write(fds[1], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
        EXPECT_EQ(Hex(Pull(fd, 5)), "31 0D 32 0D 33") << "an fd: line";
      }
      close(fds[1]);
    }
  }
}

}  // namespace
}  // namespace quorvane::host
