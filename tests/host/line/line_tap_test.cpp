// What a session recording hears from a caller's line: the door's bytes and
// the caller's, as code page 437, in order, on the simulated line and on a
// real one alike, and nothing of telnet or the character-set probe.
#include "host/line/line_tap.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/linux/lines/fd_line.h"
#include "host/sim/memory_line.h"

namespace quorvane::host {
namespace {

// Joins what it hears into one string for each direction, however the line cuts it up, and counts
// how often the line came up.
struct HeardTap : LineTap {
  void LineUp() override { ++ups; }
  void ToCaller(const uint8_t* bytes, std::size_t count) override {
    sent.append(reinterpret_cast<const char*>(bytes), count);
  }
  void FromCaller(const uint8_t* bytes, std::size_t count) override {
    typed.append(reinterpret_cast<const char*>(bytes), count);
  }
  int ups = 0;
  std::string sent;
  std::string typed;
};

// The probe cannot time out by itself here, as time moves only when a test adds to it.
struct TestClock : Clock {
  int64_t now = 1'000'000;
  int64_t MonotonicMicros() override { return now; }
  TimeOfDay LocalTime() override { return {}; }
};

// FF is telnet's command byte and has to be doubled on a telnet wire, and A4 and CD grow longer in
// UTF-8. The tap must still hear each as the one byte the door sent.
const std::string kDoorBytes = "\x1B[2J1. Espa\xA4ol \xFF\xCD\r\n";
// A telnet command, then a key, CR LF as one Enter.
const std::string kCallerWire =
    "\xFF\xFB\x01"
    "3\r\n";
const std::string kCallerKeys = "3\r";
const std::string kProbe = "\r\xC3\xA9\x1B[6n\r  \r";

// A line without a descriptor is simply asked 100 times. One with a descriptor is waited on for up
// to 20 ms when it has nothing, and that much quiet ends the reading.
std::string Receive(SerialLine& line) {
  std::string keys;
  for (int tries = 0; tries < 100; ++tries) {
    uint8_t bytes[16];
    const std::size_t n = line.Receive(bytes, sizeof(bytes));
    keys.append(reinterpret_cast<const char*>(bytes), n);
    if (n > 0 || line.WaitDescriptor() < 0) continue;
    pollfd ready{line.WaitDescriptor(), POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) break;
  }
  return keys;
}

TEST(LineTapTest, TheSimulatedLineIsHeardAsTheDoorAndCallerMeantIt) {
  for (const bool telnet : {false, true}) {
    for (const CharsetSetting charset : {CharsetSetting::kCp437, CharsetSetting::kUtf8}) {
      SCOPED_TRACE(std::string(telnet ? "telnet, " : "") +
                   (charset == CharsetSetting::kUtf8 ? "utf8" : "cp437"));
      HeardTap tap;
      MemoryLine line;
      line.UseCharset(charset, nullptr, telnet);
      // Set before Open, so that the tap hears the line come up.
      line.Tap(&tap);
      line.SetBlockRoom(64);
      ASSERT_TRUE(line.Open());
      EXPECT_EQ(tap.ups, 1);
      for (const char c : kDoorBytes) ASSERT_TRUE(line.Send(static_cast<uint8_t>(c)));
      EXPECT_EQ(line.blocks(), 0) << "heard bytes go through the protocol, not around it";
      // Without telnet the command bytes would count as keys, so the plain line gets just the
      // keys.
      line.Inject(telnet ? kCallerWire : kCallerKeys);
      EXPECT_EQ(Receive(line), kCallerKeys);
      EXPECT_EQ(tap.sent, kDoorBytes);
      EXPECT_EQ(tap.typed, kCallerKeys);
    }
  }
}

TEST(LineTapTest, ARealLineIsHeardByteForByteOneByOneAndInBlocks) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  TestClock clock;
  HeardTap tap;
  {
    FdLine line(clock, "COM1", true, fds[0]);
    line.UseCharset(CharsetSetting::kUtf8, true, nullptr);
    line.Tap(&tap);
    ASSERT_TRUE(line.Open());
    const auto* door = reinterpret_cast<const uint8_t*>(kDoorBytes.data());
    ASSERT_GE(line.SendRoom(), kDoorBytes.size());
    // The first five bytes go as a block and the rest singly; the tap must hear both ways as one
    // run, with no gap or repeat at the seam.
    line.SendBlock(door, 5);
    for (std::size_t i = 5; i < kDoorBytes.size(); ++i) ASSERT_TRUE(line.Send(door[i]));
    line.Flush();
    ASSERT_EQ(write(fds[1], kCallerWire.data(), kCallerWire.size()),
              static_cast<ssize_t>(kCallerWire.size()));
    EXPECT_EQ(Receive(line), kCallerKeys);
  }
  close(fds[1]);
  EXPECT_EQ(tap.ups, 1);
  EXPECT_EQ(tap.sent, kDoorBytes);
  EXPECT_EQ(tap.typed, kCallerKeys);
}

TEST(LineTapTest, TheProbeAndTheAnswerAreNotHeardAndHeldBytesAreHeardOnceWhenTheyGo) {
  TestClock clock;
  HeardTap tap;
  MemoryLine line;
  line.UseCharset(CharsetSetting::kAuto, &clock, false);
  line.Tap(&tap);
  ASSERT_TRUE(line.Open());
  for (const char c : kDoorBytes) ASSERT_TRUE(line.Send(static_cast<uint8_t>(c)));
  line.Flush();
  ASSERT_EQ(line.sent().substr(0, kProbe.size()), kProbe);
  EXPECT_EQ(tap.sent, "") << "held while the probe is out";
  // Column 2 settles on UTF-8, and the "q" right behind the answer is a real key.
  line.Inject(
      "\x1B[7;2R"
      "q");
  EXPECT_EQ(Receive(line), "q");
  // The 10 ms are far below the probe's limit, so it is the answer that frees the held bytes.
  clock.now += 10'000;
  line.Flush();
  // The tap gets the door's CP437 bytes, not the UTF-8 that went out on the wire.
  EXPECT_EQ(tap.sent, kDoorBytes);
  EXPECT_EQ(tap.typed, "q");
  EXPECT_NE(line.sent(), kProbe + kDoorBytes) << "the wire got UTF-8";
}

}  // namespace
}  // namespace quorvane::host
