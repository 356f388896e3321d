// The Linux host lines on real descriptors: socket pairs, loopback TCP,
// pipes and pseudo-terminals inside the test process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/linux/lines/fd_line.h"
#include "host/linux/lines/line_factory.h"
#include "host/linux/lines/stdio_line.h"
#include "host/linux/lines/tcp_line.h"
#include "host/linux/lines/tcp_listen_line.h"
#include "host/linux/lines/tty_line.h"
#include "host/linux/linux_clock.h"

namespace quorvane::host {
namespace {

// The time the lines keep.
LinuxClock clock;

// Upper limit for a wait on something that should come. A working test goes on as soon as the
// bytes arrive, so the five seconds pass only when nothing comes.
constexpr int kWaitMillis = 5000;

// Whatever arrives on `fd` until `count` bytes or nothing more comes soon.
std::string ReadFrom(int fd, std::size_t count, int firstWaitMillis = kWaitMillis) {
  std::string got;
  int wait = firstWaitMillis;
  while (got.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    // A timeout and a poll error end the reading alike, and the caller gets the bytes collected so
    // far, possibly none.
    if (poll(&ready, 1, wait) <= 0) break;
    char buffer[65536];
    // The read is capped at what is still missing, so bytes beyond `count` stay in the descriptor
    // for the next call. With `count` 15 and 10 bytes got, at most 5 more are read.
    const ssize_t n = read(fd, buffer, std::min(sizeof(buffer), count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    // Once something has come, 200 ms of quiet end the reading. Asking for more than was sent is
    // therefore cheap, and shows whether surplus bytes follow.
    wait = 200;
  }
  return got;
}

// One write carries the whole string, and a short write is a failure. ASSERT_EQ leaves only this
// helper; the calling test goes on with the failure recorded.
void WriteTo(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Bytes go in singly, as a door's transmitter would give them, so any grouping seen at the far end
// is the line's own work. The first refused byte ends the helper.
void SendText(SerialLine& line, const std::string& text) {
  for (const char c : text) ASSERT_TRUE(line.Send(static_cast<uint8_t>(c)));
}

// Receives until `count` bytes came or the line has been quiet for a while.
std::string ReceiveFrom(SerialLine& line, std::size_t count) {
  std::string got;
  // Receive may give nothing although bytes came in, for instance when they were all telnet
  // commands, so a zero does not end the loop. With 10 ms for each empty try, 500 tries bound the
  // silence to about five seconds.
  for (int tries = 0; got.size() < count && tries < 500; ++tries) {
    // Each Receive is offered 16 bytes of room whatever `count` says, so the result can be longer
    // than asked for. Surplus bytes then fail the comparison in the test instead of staying
    // hidden.
    uint8_t bytes[16];
    const std::size_t n = line.Receive(bytes, sizeof(bytes));
    got.append(reinterpret_cast<char*>(bytes), n);
    if (n == 0) {
      pollfd ready{line.WaitDescriptor(), POLLIN, 0};
      // A negative wait descriptor means the line has hung up and nothing more can come, so the
      // loop ends at once instead of using up its tries.
      if (line.WaitDescriptor() < 0 || poll(&ready, 1, 10) < 0) break;
    }
  }
  return got;
}

bool CloseOnExec(int fd) {
  return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// Two connected stream sockets, one for the line under test and one for the test playing the
// caller. An opened FdLine closes the door's end itself, so tests set `door()` to -1 afterwards; a
// second close could hit an unrelated descriptor that had been given the same number.
struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    for (const int fd : fds)
      if (fd >= 0) close(fd);
  }
  // -1 marks an end that the destructor must leave alone, either because it was never made or
  // because someone else has closed it. The accessors return references so that a test can write
  // that mark.
  int fds[2] = {-1, -1};
  int& door() { return fds[0]; }
  int& caller() { return fds[1]; }
};

TEST(FdLineTest, BatchesOutputUntilFlush) {
  SocketPair pair;
  FdLine line(clock, "COM1", false, pair.door());
  ASSERT_TRUE(line.Open());
  SendText(line, "Hello, caller\r\n");
  // Nothing should come here, so the wait is cut to 50 ms; the default would cost the full five
  // seconds on every good run.
  EXPECT_EQ(ReadFrom(pair.caller(), 1, 50), "") << "a line of text is one write, not one a byte";
  EXPECT_TRUE(line.OutputPending());
  line.Flush();
  EXPECT_FALSE(line.OutputPending());
  EXPECT_EQ(ReadFrom(pair.caller(), 15), "Hello, caller\r\n");
  pair.door() = -1;  // the line owns it now
}

TEST(FdLineTest, ReceivesNoMoreThanTheRoom) {
  SocketPair pair;
  FdLine line(clock, "COM1", false, pair.door());
  ASSERT_TRUE(line.Open());
  WriteTo(pair.caller(), "abcde");
  uint8_t bytes[16];
  ASSERT_EQ(ReadFrom(pair.caller(), 0), "");
  pollfd ready{line.WaitDescriptor(), POLLIN, 0};
  // Receive does not block, so the input must be known to be there before an exact count can be
  // asserted.
  ASSERT_EQ(poll(&ready, 1, kWaitMillis), 1);
  ASSERT_EQ(line.Receive(bytes, 2), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "ab");
  EXPECT_EQ(ReceiveFrom(line, 3), "cde");
  EXPECT_EQ(line.Receive(bytes, sizeof(bytes)), 0u) << "nothing waiting: no block";
  // An empty read on an open socket must not be taken for end of file, which is what reports a
  // hang-up.
  EXPECT_TRUE(line.Status().carrier);
  pair.door() = -1;
}

TEST(FdLineTest, CarrierDropsWhenTheCallerHangsUp) {
  SocketPair pair;
  FdLine line(clock, "COM1", false, pair.door());
  ASSERT_TRUE(line.Open());
  WriteTo(pair.caller(), "x");
  close(pair.caller());
  pair.caller() = -1;
  // Two bytes are asked for though one was sent: after the "x" ReceiveFrom has to call Receive
  // again, and that call meets the end of file which drops the carrier.
  EXPECT_EQ(ReceiveFrom(line, 2), "x");
  EXPECT_FALSE(line.Status().carrier);
  EXPECT_EQ(line.WaitDescriptor(), -1) << "a hung-up line gives the waiter nothing to spin on";
  EXPECT_TRUE(line.Send('y'));
  line.Flush();
  EXPECT_FALSE(line.OutputPending()) << "the write found the socket closed";
  EXPECT_TRUE(line.Send('z')) << "bytes for a caller who is gone are dropped, not refused";
  pair.door() = -1;
}

TEST(FdLineTest, EnterIsOneKeyWithOrWithoutTelnet) {
  for (const bool telnet : {false, true}) {
    SocketPair pair;
    FdLine line(clock, "COM1", telnet, pair.door());
    ASSERT_TRUE(line.Open());
    if (telnet) ReadFrom(pair.caller(), TelnetFilter::kOpeningSize);
    // The length is given because the text holds a zero byte, which would end a plain C string.
    // The literal is split so that the 3 is not read as part of the octal escape before it.
    WriteTo(pair.caller(), std::string("\r\n2\r\0"
                                       "3\r",
                                       7));
    uint8_t bytes[2];
    pollfd ready{line.WaitDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, kWaitMillis), 1);
    // Room for two: CR is taken, LF is dropped as the second half of Enter, and 2 fills the place
    // left. The remaining CR, NUL, 3, CR then give CR, 3, CR, the NUL being dropped in the same
    // way.
    ASSERT_EQ(line.Receive(bytes, 2), 2u) << "a dropped LF leaves its room to the next byte";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "\r2") << telnet;
    EXPECT_EQ(ReceiveFrom(line, 3), "\r3\r") << telnet;
    // This LF belongs to the CR that ended the previous read, so the line has to remember across
    // calls that its last byte was a CR. Forgetting it would deliver a second Enter before the 4.
    WriteTo(pair.caller(), "\n4");
    EXPECT_EQ(ReceiveFrom(line, 1), "4") << "the pair may come in two reads; " << telnet;
    pair.door() = -1;
  }
}

TEST(FdLineTest, CallerWhoNeverReadsHoldsTheTransmitterWithBoundedMemory) {
  SocketPair pair;
  FdLine line(clock, "COM1", false, pair.door());
  ASSERT_TRUE(line.Open());
  // The 64 MB limit lets a line that buffers without bound fail the test instead of eating the
  // machine's memory.
  std::size_t taken = 0;
  while (taken < 64 * 1024 * 1024 && line.Send('z')) ++taken;
  EXPECT_LT(taken, 64u * 1024 * 1024) << "Send refused at last";
  EXPECT_TRUE(line.OutputPending());
  EXPECT_TRUE(line.Status().carrier);
  // Every accepted byte is either in the socket or still in the line's buffer. If 10,000 were
  // taken and the buffer held 1,000, the caller would find 9,000 here.
  EXPECT_EQ(ReadFrom(pair.caller(), taken).size(), taken - StreamLine::kOutputBufferSize)
      << "all but a full buffer reached the socket";
  // The caller's reading has emptied the socket, so the buffer that was stuck can now be written,
  // and Send has room again.
  line.Flush();
  EXPECT_EQ(ReadFrom(pair.caller(), StreamLine::kOutputBufferSize).size(),
            StreamLine::kOutputBufferSize);
  EXPECT_TRUE(line.Send('!'));
  pair.door() = -1;
}

TEST(FdLineTest, TakesTheDescriptorAwayFromChildPrograms) {
  SocketPair pair;
  // The flag must be clear beforehand, or finding it set after Open would prove nothing about the
  // line.
  ASSERT_FALSE(CloseOnExec(pair.door()));
  FdLine line(clock, "COM1", false, pair.door());
  ASSERT_TRUE(line.Open());
  EXPECT_TRUE(CloseOnExec(pair.door()));
  pair.door() = -1;
}

TEST(FdLineTest, MissingDescriptorIsReported) {
  // The test relies on 987 not being open in the test process.
  FdLine line(clock, "COM2", false, 987);
  EXPECT_FALSE(line.Open());
  EXPECT_STREQ(line.Failure(), "COM2: descriptor 987 is not open");
  EXPECT_FALSE(line.Open()) << "asked again, same answer";
}

TEST(FdLineTest, WrittenOutWhenClosed) {
  SocketPair pair;
  {
    // The inner scope destroys the line with no Flush or Close before it, so the farewell reaches
    // the caller only if destruction writes out the buffer before closing the socket.
    FdLine line(clock, "COM1", false, pair.door());
    ASSERT_TRUE(line.Open());
    SendText(line, "Loss of Carrier Detected!  Returning to BBS!\r\n");
  }
  pair.door() = -1;
  EXPECT_EQ(ReadFrom(pair.caller(), 46), "Loss of Carrier Detected!  Returning to BBS!\r\n");
  EXPECT_EQ(ReadFrom(pair.caller(), 1, 100), "") << "and closed";
}

TEST(TelnetLineTest, NegotiatesFiltersAndEscapes) {
  SocketPair pair;
  FdLine line(clock, "COM1", true, pair.door());
  ASSERT_TRUE(line.Open());
  // Five commands of three bytes each are sent by Open itself, without a Flush. The length is
  // spelled out because the string contains zero bytes.
  EXPECT_EQ(ReadFrom(pair.caller(), 15),
            std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15));
  WriteTo(pair.caller(),
          "\xFF\xFD\x01\xFF\xFD\x18"
          "1\r\n\xFF\xFF");
  // The two commands vanish, the LF after CR is dropped, and the doubled 0xFF comes out as one
  // data byte. In the input the literal is split before the 1, which would otherwise be read as a
  // further digit of the hex escape.
  EXPECT_EQ(ReceiveFrom(line, 3), "1\r\xFF");
  line.Flush();
  // Only the second command is answered. A reply to the first, which takes up something the line
  // has already offered, would show up in these three bytes.
  EXPECT_EQ(ReadFrom(pair.caller(), 3), "\xFF\xFC\x18") << "terminal type refused";
  SendText(line,
           "\xFF"
           "a");
  line.Flush();
  // A data byte of 0xFF is doubled on the wire so that the far end does not take it for the start
  // of a command: two bytes sent, three received.
  EXPECT_EQ(ReadFrom(pair.caller(), 3),
            "\xFF\xFF"
            "a");
  pair.door() = -1;
}

TEST(FdLineTest, RoomPromisedForABlockIsWhatSendTakesWithoutAWrite) {
  SocketPair pair;
  FdLine line(clock, "COM1", false, pair.door());
  ASSERT_TRUE(line.Open());
  SendText(line, "ab");
  ASSERT_EQ(line.SendRoom(), StreamLine::kOutputBufferSize - 2);
  const std::string block(line.SendRoom(), 'b');
  line.SendBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  EXPECT_EQ(line.SendRoom(), 0u);
  EXPECT_EQ(ReadFrom(pair.caller(), 1, 50), "") << "the full buffer is not written yet";
  // With no room left, Send must first write the full buffer and then keep the new byte, so the
  // caller gets exactly one buffer and the 'c' stays behind.
  EXPECT_TRUE(line.Send('c')) << "the next byte writes it out, as before";
  EXPECT_EQ(ReadFrom(pair.caller(), StreamLine::kOutputBufferSize).size(),
            StreamLine::kOutputBufferSize);
  pair.door() = -1;
}

TEST(TelnetLineTest, RoomForABlockCountsEveryByteEscaped) {
  SocketPair pair;
  FdLine line(clock, "COM1", true, pair.door());
  ASSERT_TRUE(line.Open());
  // The opening offers are cleared out first, since bytes still in the buffer would make the room
  // smaller than the half expected below.
  line.Flush();
  ReadFrom(pair.caller(), 15);
  // A telnet data byte may take two places in the buffer, so only half the size can be promised.
  // The block below shows why: its three bytes, two of them 0xFF, become five.
  EXPECT_EQ(line.SendRoom(), StreamLine::kOutputBufferSize / 2);
  const uint8_t block[] = {0xFF, 'a', 0xFF};
  line.SendBlock(block, sizeof(block));
  line.Flush();
  EXPECT_EQ(ReadFrom(pair.caller(), 5),
            "\xFF\xFF"
            "a\xFF\xFF");
  pair.door() = -1;
}

TEST(TelnetLineTest, CommandsAloneGiveNothingAndDoNotStopTheRest) {
  SocketPair pair;
  FdLine line(clock, "COM1", true, pair.door());
  ASSERT_TRUE(line.Open());
  std::string wire;
  // These 200 bytes are far more than the 16 offered to each Receive and yield no data at all. The
  // 7 is found only if such input is consumed and reading goes on behind it.
  for (int i = 0; i < 100; ++i) wire += "\xFF\xF1";  // NOPs
  wire += "7";
  WriteTo(pair.caller(), wire);
  EXPECT_EQ(ReceiveFrom(line, 1), "7");
  pair.door() = -1;
}

TEST(StdioLineTest, BrokenPipeHangsUpWithoutSigpipe) {
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  {
    StdioLine line(clock, "COM1", false, input[0], output[1]);
    ASSERT_TRUE(line.Open());
    EXPECT_TRUE(CloseOnExec(line.WaitDescriptor()));
    EXPECT_TRUE(CloseOnExec(line.OutputDescriptor()));
    EXPECT_NE(line.WaitDescriptor(), line.OutputDescriptor());
    // With the only reading end closed, the next write to this pipe fails, and by default the
    // kernel also raises SIGPIPE, which ends the process.
    close(output[0]);
    SendText(line, "to nobody");
    line.Flush();  // would raise SIGPIPE and end the test binary
    EXPECT_FALSE(line.Status().carrier);
  }
  // O_NONBLOCK belongs to the open file, which other processes may share, so it must not outlast
  // the line. On a closed descriptor fcntl would return -1, which has this bit set, so the check
  // also shows that the line left `input[0]` open.
  EXPECT_EQ(fcntl(input[0], F_GETFL) & O_NONBLOCK, 0) << "flags put back";
  close(input[0]);
  close(input[1]);
  close(output[1]);
}

TEST(StdioLineTest, EndOfInputIsLossOfCarrier) {
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  StdioLine line(clock, "COM1", false, input[0], output[1]);
  ASSERT_TRUE(line.Open());
  WriteTo(input[1], "2\r");
  // Closing the only writing end gives end of file, but only after the two bytes already in the
  // pipe have been read.
  close(input[1]);
  EXPECT_EQ(ReceiveFrom(line, 3), "2\r");
  EXPECT_FALSE(line.Status().carrier);
  // Input and output are separate pipes here, so losing the first does not cut off the second:
  // text sent after the carrier dropped still goes out on Close.
  SendText(line, "bye");
  line.Close();
  EXPECT_EQ(ReadFrom(output[0], 3), "bye");
  close(input[0]);
  close(output[0]);
  close(output[1]);
}

// A terminal pair whose master the test holds, as the far end of the cable. The slave is kept as a
// path because TtyLine opens its device by name.
struct PseudoTerminal {
  PseudoTerminal() {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. The slave
    // can be opened only after `grantpt` and `unlockpt`.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    // `ptsname` returns a static buffer that the next call overwrites, so the name is copied into
    // the string.
    path = ptsname(master);
  }
  ~PseudoTerminal() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string path;
};

TEST(StdioLineTest, TerminalIsRawWhileOpenAndPutBackAfter) {
  PseudoTerminal pty;
  const int slave = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  tcgetattr(slave, &before);
  // The terminal has to start out cooked, or the checks for raw mode below would pass without the
  // line having done anything.
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    StdioLine line(clock, "COM1", false, slave, slave);
    ASSERT_TRUE(line.Open());
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_iflag & (IXON | ICRNL));
    EXPECT_FALSE(during.c_oflag & OPOST);
    EXPECT_TRUE(fcntl(slave, F_GETFL) & O_NONBLOCK);
    WriteTo(pty.master, "5\r");
    EXPECT_EQ(ReceiveFrom(line, 2), "5\r") << "a key at a time, CR as typed";
  }
  termios after{};
  tcgetattr(slave, &after);
  // Modes belong to the terminal, not to the descriptor, so anything left raw here would still be
  // raw for the program that uses it next.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
  close(slave);
}

TEST(TtyLineTest, DoorsSpeedAndFormatBecomeTheDevicesModes) {
  const struct {
    // The speed is 115200 divided by this: 384 gives 300, 48 gives 2400, 6 gives 19200.
    uint16_t divisor;
    // The low two bits are the data bits less five, bit 2 asks for the longer stop, bit 3 turns
    // parity on and bit 4 makes it even. 0x1A thus means 7 bits, even parity and one stop; 0x0E
    // means 7 bits, odd parity and two stops.
    uint8_t lcr;
    speed_t speed;
    tcflag_t size;
    tcflag_t parity;  // PARENB, PARODD
    bool twoStops;
  } cases[] = {{384, 0x03, B300, CS8, 0, false},
               {48, 0x1A, B2400, CS7, PARENB, false},
               {6, 0x0E, B19200, CS7, PARENB | PARODD, true},
               {3, 0x03, B38400, CS8, 0, false},
               {1, 0x00, B115200, CS5, 0, false}};
  for (const auto& c : cases) {
    termios modes{};
    // The modes start with the very flags that ComposeModes has to clear; from an all-zero
    // structure the negative checks below would always hold. CS8 covers the whole size mask, so a
    // smaller size shows only if the old one is removed first.
    modes.c_iflag = IXON | IXOFF | ICRNL;
    modes.c_cflag = HUPCL | CRTSCTS | CS8;
    modes.c_lflag = ICANON | ECHO | ISIG;
    TtyLine::ComposeModes({c.divisor, c.lcr}, modes);
    EXPECT_EQ(cfgetospeed(&modes), c.speed) << c.divisor;
    EXPECT_EQ(cfgetispeed(&modes), c.speed) << c.divisor;
    EXPECT_EQ(modes.c_cflag & CSIZE, c.size) << c.divisor;
    EXPECT_EQ(modes.c_cflag & (PARENB | PARODD), c.parity) << c.divisor;
    EXPECT_EQ((modes.c_cflag & CSTOPB) != 0, c.twoStops) << c.divisor;
    // CLOCAL makes the kernel ignore the modem's carrier signal, so a drop does not hang up the
    // device behind the line's back.
    EXPECT_TRUE(modes.c_cflag & CLOCAL);
    EXPECT_FALSE(modes.c_cflag & (HUPCL | CRTSCTS)) << "DTR must outlive the door";
    EXPECT_FALSE(modes.c_iflag & (IXON | IXOFF | IXANY | ICRNL));
    EXPECT_FALSE(modes.c_lflag & (ICANON | ECHO | ISIG));
  }
}

TEST(TtyLineTest, RawDeviceWithoutKernelFlowControl) {
  PseudoTerminal pty;
  TtyLine line(clock, "COM1", pty.path);
  ASSERT_TRUE(line.Open()) << line.Failure();
  EXPECT_TRUE(CloseOnExec(line.WaitDescriptor()));
  // The settings change while the device is open, and the modes are then read back from the device
  // itself: divisor 48 must have become 2400 there.
  line.SetLineSettings({48, 0x03});
  termios modes{};
  ASSERT_EQ(tcgetattr(line.WaitDescriptor(), &modes), 0);
  EXPECT_EQ(cfgetospeed(&modes), B2400);
  EXPECT_FALSE(modes.c_cflag & HUPCL);
  EXPECT_FALSE(modes.c_iflag & (IXON | IXOFF));
  EXPECT_FALSE(modes.c_lflag & ICANON);
  // With kernel flow control on, 0x13 and 0x11 would be swallowed and would stop and restart the
  // output. All four bytes must come through.
  WriteTo(pty.master,
          "a\x13"
          "b\x11");
  EXPECT_EQ(ReceiveFrom(line, 4),
            "a\x13"
            "b\x11")
      << "XON and XOFF are the door's";
  EXPECT_TRUE(line.Status().carrier) << "no modem lines: carrier while open";
  SendText(line, "ok");
  line.Flush();
  EXPECT_EQ(ReadFrom(pty.master, 2), "ok");
}

TEST(TtyLineTest, SpeedsBetweenTheStandardOnesGoToTheNearest) {
  EXPECT_EQ(TtyLine::SpeedFor(12), B9600);
  EXPECT_EQ(TtyLine::SpeedFor(2), B57600);
  // The distance to 19200 is 2743 and to 9600 is 6857, so the higher speed wins.
  EXPECT_EQ(TtyLine::SpeedFor(7), B19200);  // 16457
  // Zero cannot be divided by and is taken as the fastest speed.
  EXPECT_EQ(TtyLine::SpeedFor(0), B115200);
}

TEST(TtyLineTest, FailuresSayWhy) {
  TtyLine missing(clock, "COM3", "/nonexistent/ttyS9");
  EXPECT_FALSE(missing.Open());
  EXPECT_STREQ(missing.Failure(),
               "COM3: cannot open /nonexistent/ttyS9: No such file or directory");
  // /dev/null opens without trouble, so this failure has to come from a check made on the device
  // after opening it.
  TtyLine notSerial(clock, "COM1", "/dev/null");
  EXPECT_FALSE(notSerial.Open());
  EXPECT_STREQ(notSerial.Failure(), "COM1: /dev/null is not a serial device");
  PseudoTerminal pty;
  // The first line stays open while the second tries. Both are in one process, so the refusal must
  // not depend on the holder being a different process.
  TtyLine first(clock, "COM1", pty.path);
  ASSERT_TRUE(first.Open());
  TtyLine second(clock, "COM2", pty.path);
  EXPECT_FALSE(second.Open());
  EXPECT_EQ(std::string(second.Failure()), "COM2: " + pty.path + " is in use by another program");
}

// Binds to port 0 so that the system picks a free one, then reads the number back into `port`.
// Tests running side by side cannot collide on a fixed port. The caller closes the socket.
int ListeningSocket(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// Returns once the kernel has completed the connection, which needs room in the listener's queue
// but no accept yet. The caller closes the socket.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  return fd;
}

TEST(TcpLineTest, ConnectsToTheBbs) {
  int port = 0;
  const int listener = ListeningSocket(port);
  TcpAddress address;
  ASSERT_TRUE(ParseTcpAddress("127.0.0.1:" + std::to_string(port), address));
  TcpLine line(clock, "COM1", false, address);
  ASSERT_TRUE(line.Open()) << line.Failure();
  EXPECT_TRUE(CloseOnExec(line.WaitDescriptor()));
  // Accepting after Open works in a single thread because the connection already waits in the
  // listener's queue.
  const int bbs = accept(listener, nullptr, nullptr);
  SendText(line, "menu");
  line.Flush();
  EXPECT_EQ(ReadFrom(bbs, 4), "menu");
  WriteTo(bbs, "1");
  EXPECT_EQ(ReceiveFrom(line, 1), "1");
  close(bbs);
  close(listener);
}

TEST(TcpLineTest, RefusedConnectionIsReported) {
  int port = 0;
  // Opening and closing a listener yields a port number on which, for the moment, nobody listens,
  // so the connection is refused at once.
  close(ListeningSocket(port));
  TcpAddress address;
  ASSERT_TRUE(ParseTcpAddress("127.0.0.1:" + std::to_string(port), address));
  TcpLine line(clock, "COM1", false, address);
  EXPECT_FALSE(line.Open());
  EXPECT_EQ(std::string(line.Failure()),
            "COM1: cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST(TcpLineTest, StopRequestEndsAConnectionThatDoesNotCome) {
  // A BBS that never accepts, its queue full: the connection would wait for
  // minutes of SYN retries.
  int port = 0;
  const int listener = ListeningSocket(port);
  // Calling listen again shrinks the queue to its minimum, and the connection made next fills it.
  ASSERT_EQ(listen(listener, 0), 0);
  const int queued = Connect(port);
  TcpAddress address;
  ASSERT_TRUE(ParseTcpAddress("127.0.0.1:" + std::to_string(port), address));
  // The flag is raised before Open is called, so no signal or second thread is needed: Open has to
  // look at it instead of waiting for the connection.
  volatile std::sig_atomic_t stop = 1;
  TcpLine line(clock, "COM1", false, address, &stop);
  EXPECT_FALSE(line.Open());
  EXPECT_EQ(std::string(line.Failure()),
            "COM1: stopped while connecting to 127.0.0.1:" + std::to_string(port));
  close(queued);
  close(listener);
}

TEST(TcpListenLineTest, TakesOneCallerAndStopsListening) {
  TcpAddress address;
  ASSERT_TRUE(ParseTcpAddress("127.0.0.1:0", address));
  TcpListenLine line(clock, "COM1", true, address, nullptr);
  std::string error;
  // Listening is a step of its own, so the port the system chose is known before Open starts to
  // wait for a caller.
  ASSERT_TRUE(line.Listen(error)) << error;
  const int port = line.ListeningPort();
  ASSERT_GT(port, 0);
  const int caller = Connect(port);  // waits in the backlog until the door opens the port
  ASSERT_TRUE(line.Open()) << line.Failure();
  EXPECT_TRUE(CloseOnExec(line.WaitDescriptor()));
  EXPECT_EQ(ReadFrom(caller, 15).size(), 15u) << "telnet offers";
  WriteTo(caller, std::string("3\r\0", 3));
  EXPECT_EQ(ReceiveFrom(line, 2), "3\r");
  EXPECT_EQ(line.ListeningPort(), 0) << "no second caller";
  close(caller);
}

TEST(TcpListenLineTest, PortInUseIsReported) {
  int port = 0;
  const int taken = ListeningSocket(port);
  TcpAddress address;
  ASSERT_TRUE(ParseTcpAddress("127.0.0.1:" + std::to_string(port), address));
  TcpListenLine line(clock, "COM1", false, address, nullptr);
  // Listen was not called first, so Open has to start listening itself and pass on the reason why
  // it could not.
  EXPECT_FALSE(line.Open());
  EXPECT_EQ(std::string(line.Failure()), "COM1: cannot listen on 127.0.0.1:" +
                                             std::to_string(port) + ": Address already in use");
  close(taken);
}

TEST(TcpListenLineTest, StopRequestEndsTheWait) {
  TcpAddress address;
  ASSERT_TRUE(ParseTcpAddress("127.0.0.1:0", address));
  volatile std::sig_atomic_t stop = 1;
  TcpListenLine line(clock, "COM1", false, address, &stop);
  std::string error;
  ASSERT_TRUE(line.Listen(error));
  EXPECT_FALSE(line.Open()) << "a pending stop is seen before blocking";
  // Port 0 is whatever port the system chose; the sysop is told that one.
  EXPECT_EQ(std::string(line.Failure()), "COM1: stopped while waiting for a caller on 127.0.0.1:" +
                                             std::to_string(line.ListeningPort()));
  // A stopped wait leaves the port number readable, unlike a wait that got its caller, after which
  // it is 0. The message above is compared with that number.
  EXPECT_NE(line.ListeningPort(), 0);
}

TEST(TcpAddressTest, Shapes) {
  // Brackets keep an IPv6 host's own colons apart from the one before the port, and are not part
  // of the host. Ports run from 0 to 65535 and must be digits to the end, so 65536 and 2x are
  // refused.
  const struct {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
  } cases[] = {{"127.0.0.1:2323", true, "127.0.0.1", "2323"},
               {"[::1]:23", true, "::1", "23"},
               {"localhost:0", true, "localhost", "0"},
               {"bbs.example:65535", true, "bbs.example", "65535"},
               {"127.0.0.1", false, "", ""},
               {":23", false, "", ""},
               {"host:", false, "", ""},
               {"host:65536", false, "", ""},
               {"host:2x", false, "", ""},
               {"[]:23", false, "", ""}};
  for (const auto& c : cases) {
    TcpAddress address;
    EXPECT_EQ(ParseTcpAddress(c.text, address), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
  }
}

TEST(LineFactoryTest, KindsByValue) {
  const struct {
    const char* value;
    const char* kind;  // "tty", "stdio", "fd", "tcp", "listen" or the failure text
  } cases[] = {
      {nullptr, "tty"},
      {"",
       "COM2: QUORVANE_COM2 is set but empty (unset it for /dev/ttyS1, or name the caller's "
       "line)"},
      {"STDIO", "stdio"},
      {"Tcp-Listen:127.0.0.1:0", "listen"},
      {"/dev/ttyUSB0", "tty"},
      {"tty:/dev/ttyACM0", "tty"},
      {"stdio", "stdio"},
      {"stdio,telnet", "stdio"},
      {"fd:5", "fd"},
      {"fd:5,telnet", "fd"},
      {"tcp:127.0.0.1:23", "tcp"},
      {"tcp-listen:[::1]:2323,telnet", "listen"},
      {"fd:", "COM2: QUORVANE_COM2=fd:: fd: needs a descriptor number"},
      {"fd:-1", "COM2: QUORVANE_COM2=fd:-1: fd: needs a descriptor number"},
      {"tcp:nowhere", "COM2: QUORVANE_COM2=tcp:nowhere: needs HOST:PORT"},
      {"tcp-listen:1.2.3.4:99999", "COM2: QUORVANE_COM2=tcp-listen:1.2.3.4:99999: needs HOST:PORT"},
      {"/dev/ttyS1,telnet",
       "COM2: QUORVANE_COM2=/dev/ttyS1,telnet: telnet is for sockets, not a serial device"},
      {"modem",
       "COM2: QUORVANE_COM2=modem names no line (a device path, tty:PATH, stdio, fd:N, "
       "tcp:HOST:PORT or tcp-listen:HOST:PORT)"},
      // Options after the line's first comma, each named when it is wrong.
      {"stdio,ssh",
       "COM2: QUORVANE_COM2=stdio,ssh: unknown option 'ssh' (the options are telnet, utf8, "
       "cp437 and auto)"},
      {"tcp-listen:127.0.0.1:2330,telent",
       "COM2: QUORVANE_COM2=tcp-listen:127.0.0.1:2330,telent: unknown option 'telent' (the "
       "options are telnet, utf8, cp437 and auto)"},
      {"fd:0,telent",
       "COM2: QUORVANE_COM2=fd:0,telent: unknown option 'telent' (the options are telnet, "
       "utf8, cp437 and auto)"},
      {"/dev/ttyS0,utf-16",
       "COM2: QUORVANE_COM2=/dev/ttyS0,utf-16: unknown option 'utf-16' (the options are "
       "telnet, utf8, cp437 and auto)"},
      {"tcp:127.0.0.1:23,telnet,",
       "COM2: QUORVANE_COM2=tcp:127.0.0.1:23,telnet,: an empty option after a comma (the "
       "options are telnet, utf8, cp437 and auto)"},
      {"stdio,,telnet",
       "COM2: QUORVANE_COM2=stdio,,telnet: an empty option after a comma (the options are "
       "telnet, utf8, cp437 and auto)"},
      {"fd:5,auto,telnet,cp437",
       "COM2: QUORVANE_COM2=fd:5,auto,telnet,cp437: two character sets, 'auto' and 'cp437' "
       "(name one)"},
      {"tcp-listen:127.0.0.1:2330,Telnet", "listen"},
      {"/dev/ttyUSB0,UTF-8", "tty"},
  };
  for (const auto& c : cases) {
    // A bad value still gives a line, never null: one whose Open fails and whose Failure holds the
    // text for the sysop. The number 2 leads to COM2, QUORVANE_COM2 and, when unset, /dev/ttyS1.
    std::unique_ptr<SerialLine> line = OpenHostLine(2, c.value, clock);
    const char* value = c.value ? c.value : "(unset)";
    ASSERT_TRUE(line) << value;
    std::string kind;
    if (dynamic_cast<TtyLine*>(line.get())) kind = "tty";
    if (dynamic_cast<StdioLine*>(line.get())) kind = "stdio";
    if (dynamic_cast<FdLine*>(line.get())) kind = "fd";
    if (dynamic_cast<TcpLine*>(line.get())) kind = "tcp";
    if (dynamic_cast<TcpListenLine*>(line.get())) kind = "listen";
    // Only a line of none of the five kinds is opened. The good values are judged by type alone,
    // so the test touches no real device, port or descriptor.
    if (kind.empty()) {
      EXPECT_FALSE(line->Open()) << value;
      kind = line->Failure() ? line->Failure() : "";
    }
    EXPECT_EQ(kind, c.kind) << value;
  }
}

TEST(LineFactoryTest, UnsetMeansTheMatchingTtyS) {
  std::unique_ptr<SerialLine> line = OpenHostLine(3, nullptr, clock);
  // The outcome depends on the machine: where a real port opens there is no failure text to check,
  // so the test is skipped.
  if (line->Open()) GTEST_SKIP() << "this machine has a usable /dev/ttyS2";
  // `rfind` with position 0 can match only at the start, so this asks whether the text begins with
  // the port's name.
  EXPECT_EQ(std::string(line->Failure()).rfind("COM3: ", 0), 0u);
  EXPECT_NE(std::string(line->Failure()).find("/dev/ttyS2"), std::string::npos) << line->Failure();
  // No port there: the sysop is told which variable names the caller's line.
  EXPECT_NE(std::string(line->Failure()).find("; QUORVANE_COM3 is not set: set it to the caller's"),
            std::string::npos)
      << line->Failure();
}

// Names a line for COM2 only; every other variable reads as unset, so the remaining ports fall
// back to their defaults.
class TestEnvironment : public Environment {
 public:
  const char* Get(const char* name) const override {
    return std::strcmp(name, "QUORVANE_COM2") == 0 ? "fd:77" : nullptr;
  }
};

TEST(LineFactoryTest, AttachesAllFourFromTheEnvironment) {
  TestEnvironment environment;
  Host host;
  host.clock = &clock;
  std::unique_ptr<SerialLine> lines[4];
  AttachHostLines(environment, host, lines);
  // The host holds plain pointers to the lines this array owns, so the array must live as long as
  // the host uses them.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(host.lines[i], lines[i].get());
  EXPECT_TRUE(dynamic_cast<FdLine*>(lines[1].get()));
  EXPECT_TRUE(dynamic_cast<TtyLine*>(lines[0].get()));
}

TEST(LineFactoryTest, HandedOverDescriptorBecomesTheLine) {
  SocketPair pair;
  InheritedLineFactory factory(clock);
  // Ports count from 1, so 0 is refused, and so is a negative descriptor. The refused call must
  // leave the socket usable, as it is handed over for real just below.
  EXPECT_EQ(factory.OpenInheritedDescriptor(0, pair.door(), false), nullptr);
  EXPECT_EQ(factory.OpenInheritedDescriptor(1, -1, false), nullptr);
  SerialLine* line = factory.OpenInheritedDescriptor(1, pair.door(), true);
  ASSERT_NE(line, nullptr);
  // Asking again for the same port returns the line already made. Two lines on one descriptor
  // would both read from it and both close it.
  EXPECT_EQ(factory.OpenInheritedDescriptor(1, pair.door(), true), line) << "made once";
  ASSERT_TRUE(line->Open());
  EXPECT_EQ(ReadFrom(pair.caller(), 15).size(), 15u) << "telnet on top";
  pair.door() = -1;
}

}  // namespace
}  // namespace quorvane::host
