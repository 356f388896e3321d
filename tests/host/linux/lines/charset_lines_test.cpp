// The caller's character set on the Linux lines: named on the line or for
// every line, translated on a real socket, and `auto` over telnet.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/linux/lines/fd_line.h"
#include "host/linux/lines/line_factory.h"
#include "host/linux/linux_clock.h"

namespace quorvane::host {
namespace {

// The time the lines keep.
LinuxClock clock;

// Gathers at most `count` bytes over as many reads as it takes. A five-second silence, end of
// stream or a read error ends it early with what has come so far, so a missing byte shows as a
// failed comparison and not as a hang.
std::string ReadAvailable(int fd, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) break;
    char buffer[4096];
    // Capped at what is still wanted, so later bytes stay in the socket for the next call.
    const ssize_t n = read(fd, buffer, std::min(sizeof(buffer), count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// What one Receive gives once the caller's bytes have arrived.
std::string ReceiveArrived(SerialLine& line) {
  // Waits on the line's own descriptor first, since one Receive made too early could find nothing.
  pollfd ready{line.WaitDescriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 5000), 1);
  uint8_t bytes[16];
  const std::size_t n = line.Receive(bytes, sizeof(bytes));
  return std::string(reinterpret_cast<char*>(bytes), n);
}

TEST(CharsetLinesTest, NamedOnTheLineOrForEveryLine) {
  const struct {
    const char* value;
    const char* everyLine;  // QUORVANE_CHARSET
    // The expected CharsetDescription, or the expected Failure text when it starts with "COM2: ".
    const char* description;
  } kCases[] = {
      {"fd:5", nullptr, "CP437"},
      {"fd:5,utf8", nullptr, "UTF-8 (setting)"},
      {"fd:5,telnet,utf8", nullptr, "UTF-8 (setting)"},
      {"fd:5,utf8,telnet", nullptr, "UTF-8 (setting)"},
      {"stdio,cp437", "utf8", "CP437 (setting)"},
      {"stdio", "utf8", "UTF-8 (setting)"},
      {"tcp-listen:127.0.0.1:2323,telnet", "auto", "CP437"},
      {"/dev/ttyUSB0,utf8", nullptr, "UTF-8 (setting)"},
      {nullptr, "utf8", "UTF-8 (setting)"},
      {"stdio", "latin1", "COM2: QUORVANE_CHARSET=latin1 is none of utf8, cp437, auto"},
      {"stdio,utf8,cp437", nullptr,
       "COM2: QUORVANE_COM2=stdio,utf8,cp437: two character sets, 'utf8' and 'cp437' (name one)"},
      // The door prints "UTF-8": a sysop types it back, in any case.
      {"stdio,UTF8", nullptr, "UTF-8 (setting)"},
      {"stdio,utf-8", nullptr, "UTF-8 (setting)"},
      {"stdio,Telnet,CP437", nullptr, "CP437 (setting)"},
      {"stdio", "UTF-8", "UTF-8 (setting)"},
      {"stdio", "Auto", "CP437"},
      {"stdio", "utf_8", "COM2: QUORVANE_CHARSET=utf_8 is none of utf8, cp437, auto"},
  };
  for (const auto& c : kCases) {
    LineOptions options;
    options.charset = c.everyLine;
    std::unique_ptr<SerialLine> line = OpenHostLine(2, c.value, clock, options);
    // Streaming a null `const char*` is undefined, so the unset case needs a printable name.
    const char* value = c.value ? c.value : "(unset)";
    ASSERT_TRUE(line) << value;
    const bool fails = std::string(c.description).rfind("COM2: ", 0) == 0;
    if (fails) {
      EXPECT_FALSE(line->Open()) << value;
      EXPECT_STREQ(line->Failure(), c.description) << value;
    } else {
      // These lines are not opened: the charset is checked straight from the factory, with no need
      // for descriptor 5, the port or the device to exist.
      EXPECT_STREQ(line->CharsetDescription(), c.description) << value;
    }
  }
}

// `fds[0]` goes to the line under test and `fds[1]` plays the caller. Only the caller's end is
// closed here, and a test that closes it early must set it to -1.
struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    if (fds[1] >= 0) close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

TEST(CharsetLinesTest, Utf8LineTranslatesBothWays) {
  SocketPair pair;
  FdLine line(clock, "COM1", false, pair.fds[0]);
  line.UseCharset(CharsetSetting::kUtf8, true, nullptr);
  ASSERT_TRUE(line.Open());
  // The literal is split after `\x87` because a hex escape would otherwise take in the following
  // `e`.
  for (const char c : std::string("\x1B[1mT\x81rk\x87"
                                  "e \xCD\r\n"))
    ASSERT_TRUE(line.Send(static_cast<uint8_t>(c)));
  line.Flush();
  // The 14 bytes sent become 18: ü and ç take two bytes each and ═ takes three.
  const std::string wire = "\x1B[1mTürkçe ═\r\n";
  EXPECT_EQ(ReadAvailable(pair.fds[1], wire.size()), wire);
  const std::string block = "\xC9\xCD\xBB";  // a block from the UART: room for a whole one
  ASSERT_GE(line.SendRoom(), block.size());
  line.SendBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  line.Flush();
  EXPECT_EQ(ReadAvailable(pair.fds[1], 9), "╔═╗");
  // C3 B1 is a whole ñ, A4 in CP437. The last C3 only opens a sequence, so the first Receive must
  // hold it back and give one byte.
  const std::string typed = "\xC3\xB1\xC3";
  ASSERT_EQ(write(pair.fds[1], typed.data(), typed.size()), 3);
  EXPECT_EQ(ReceiveArrived(line), "\xA4");
  ASSERT_EQ(write(pair.fds[1], "\x9F\r", 2), 2);
  EXPECT_EQ(ReceiveArrived(line), "\xE1\r") << "the split ß completes";
}

TEST(CharsetLinesTest, ASequenceCutByTheHangUpIsDroppedAndTheLineEnds) {
  SocketPair pair;
  FdLine line(clock, "COM1", false, pair.fds[0]);
  line.UseCharset(CharsetSetting::kUtf8, true, nullptr);
  ASSERT_TRUE(line.Open());
  // E2 95 is the start of a three-byte sequence whose last byte never comes.
  ASSERT_EQ(write(pair.fds[1], "a\xE2\x95", 3), 3);
  close(pair.fds[1]);
  pair.fds[1] = -1;
  // Bytes written before the close can still be read, so the `a` arrives ahead of the hang-up.
  EXPECT_EQ(ReceiveArrived(line), "a");
  uint8_t bytes[16];
  EXPECT_EQ(line.Receive(bytes, sizeof(bytes)), 0u) << "the open sequence gives nothing";
  EXPECT_FALSE(line.Status().carrier);
  EXPECT_TRUE(line.Send('x')) << "a caller who has left holds nothing back";
}

TEST(CharsetLinesTest, AutoOverTelnetProbesAfterRefusalsAndSendsTheHeldScreenWhenClosed) {
  SocketPair pair;
  // Held by pointer so the test can destroy the line while the caller's end stays open for
  // reading.
  auto line = std::make_unique<FdLine>(clock, "COM1", true, pair.fds[0]);
  line->UseCharset(CharsetSetting::kAuto, true, nullptr);
  ASSERT_TRUE(line->Open());
  // The opening negotiation is drained first, or it would be taken for the probe below.
  EXPECT_EQ(ReadAvailable(pair.fds[1], TelnetFilter::kMaxOpeningSize).size(),
            TelnetFilter::kMaxOpeningSize);
  // Telnet WONT for option 24 and DONT for option 42; being commands, they give the receiver no
  // data.
  const std::string refusals = "\xFF\xFC\x18\xFF\xFE\x2A";
  ASSERT_EQ(write(pair.fds[1], refusals.data(), refusals.size()), 6);
  EXPECT_EQ(ReceiveArrived(*line), "");
  for (const char c : std::string("\x1B[2J\xE1")) ASSERT_TRUE(line->Send(static_cast<uint8_t>(c)));
  line->Flush();
  const std::string probe(reinterpret_cast<const char*>(CallerCharset::kProbe),
                          sizeof(CallerCharset::kProbe));
  // Only the probe comes out after the flush, as the screen waits for the charset to be settled.
  EXPECT_EQ(ReadAvailable(pair.fds[1], probe.size()), probe);
  line.reset();  // closed before any answer: the screen still goes out, as CP437
  // E1 goes out as one byte, making five in all; as UTF-8 the ß would be C3 9F.
  EXPECT_EQ(ReadAvailable(pair.fds[1], 5), "\x1B[2J\xE1");
}

}  // namespace
}  // namespace quorvane::host
