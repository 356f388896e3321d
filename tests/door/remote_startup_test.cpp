// The caller's port at start-up and shutdown: opened at the caller's or the
// locked speed on the right IRQ, and closed again with DTR left up on every
// way out, so the BBS keeps its caller.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "door/door_console.h"
#include "support/door_run.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"
#include "support/startup_fixture.h"

namespace quorvane {
namespace {

using testing::DoorConfig;
using testing::StartupFixture;
using testing::TextLines;

constexpr int64_t kSecond = host::SimulatedHost::kSecond;

std::string DoorSysOn(const std::string& port, const std::string& speed) {
  return TextLines({port, speed, "8", "1"}, {{10, "JOHN DOE"}, {15, "50"}, {19, "60"}, {20, "GR"}});
}

struct PortCase {
  const char* what;
  std::string config;
  std::string dropFile;  // DOOR.SYS
  // The drop file's name does not appear here: the first argument is the configuration file and an
  // optional second one is the IRQ.
  std::vector<std::string> arguments;
  bool opened;
  // 115200 divided by the speed: 2400 gives 48, 9600 gives 12, 19200 gives 6 and 38400 gives 3.
  uint16_t divisor;  // of the last line settings; 0 for none
  // IRQ 0 to 7 use vectors from 08h and IRQ 8 to 15 from 70h, so IRQ 4 gives 0Ch, IRQ 5 gives 0Dh
  // and IRQ 11 gives 70h + 3 = 73h.
  uint8_t irqVector;
};

TEST(CallersPortTest, OpenedAtTheRightSpeedOnTheRightIrq) {
  const std::vector<PortCase> cases = {
      {"the caller's speed",
       DoorConfig("GAP", "."),
       DoorSysOn("COM1:", "2400"),
       {"door.cfg"},
       true,
       48,
       0x0C},
      {"locked at 38400",
       DoorConfig("GAP", ".", "38400"),
       DoorSysOn("COM1:", "2400"),
       {"door.cfg"},
       true,
       3,
       0x0C},
      {"nonstandard IRQ 5",
       DoorConfig("GAP", "."),
       DoorSysOn("COM1:", "19200"),
       {"door.cfg", "5"},
       true,
       6,
       0x0D},
      {"nonstandard IRQ 11",
       DoorConfig("GAP", "."),
       DoorSysOn("COM1:", "9600"),
       {"door.cfg", "11"},
       true,
       12,
       0x73},
      {"COM0 opens nothing",
       DoorConfig("GAP", ".", "38400"),
       DoorSysOn("COM0:", "2400"),
       {"door.cfg"},
       false,
       0,
       0},
  };
  for (const PortCase& c : cases) {
    StartupFixture fixture(c.arguments);
    fixture.dir.Write("door.cfg", c.config);
    fixture.dir.Write("DOOR.SYS", c.dropFile);
    ASSERT_EQ(fixture.StartSession(), StartupFixture::kReturned) << c.what << fixture.Screen();
    // Held by reference, so the check after EndSession reads the port's new state and not a copy
    // from the time it was open.
    const SerialPort& port = fixture.door().serial.port();
    EXPECT_EQ(port.isOpen, c.opened) << c.what;
    const auto& settings = fixture.com1.settingsHistory();
    // A divisor of 0 marks the case that must not program the port at all, even though its
    // configuration locks a speed.
    if (c.divisor == 0) {
      EXPECT_TRUE(settings.empty()) << c.what;
    } else {
      ASSERT_FALSE(settings.empty()) << c.what;
      EXPECT_EQ(settings.back().divisor, c.divisor) << c.what;
      EXPECT_EQ(settings.back().lineControl, 0x03) << c.what;  // 8 data bits, no parity, 1 stop
      EXPECT_EQ(port.irqVector, c.irqVector) << c.what;
      EXPECT_TRUE(fixture.com1.dtr()) << c.what;
    }
    fixture.EndSession();
    EXPECT_FALSE(port.isOpen) << c.what;
    // The same value serves both kinds of case: an opened port keeps DTR up after closing, and a
    // port never opened never had it raised.
    EXPECT_EQ(fixture.com1.dtr(), c.opened) << c.what;  // left up for the BBS
    EXPECT_FALSE(fixture.com1.rts()) << c.what;
  }
}

TEST(CallersPortTest, LockedSpeedKeepsTheCallersSpeedForTheStatusLine) {
  StartupFixture fixture({"door.cfg"});
  fixture.dir.Write("door.cfg", DoorConfig("GAP", ".", "38400"));
  fixture.dir.Write("DOOR.SYS", DoorSysOn("COM1:", "2400"));
  ASSERT_EQ(fixture.StartSession(), StartupFixture::kReturned);
  // The lock changes only the speed of the port. The caller's own 2400 is kept beside it, and that
  // is the figure shown in row 25.
  EXPECT_EQ(fixture.session().baudRate, 2400);
  EXPECT_EQ(fixture.session().lockedBaud, 38400);
  EXPECT_NE(fixture.sim.ScreenRow(25).find("(2400)"), std::string::npos) << fixture.Screen();
  EXPECT_TRUE(fixture.com1.sent().empty());  // the start-up sends nothing to the caller
}

TEST(CallersPortTest, EndSessionGivesTheInterruptBack) {
  StartupFixture fixture({"door.cfg"});
  fixture.dir.Write("door.cfg", DoorConfig("GAP", "."));
  fixture.dir.Write("DOOR.SYS", DoorSysOn("COM1:", "2400"));
  const pc::FarPointer before = fixture.pc().GetVector(0x0C);
  // Port 21h is the mask register of the first interrupt controller. It is read with the vector
  // before the start, so both can be compared with what the door leaves behind.
  const uint8_t maskBefore = fixture.pc().In(0x21);
  ASSERT_EQ(fixture.StartSession(), StartupFixture::kReturned);
  // The vector has to have changed in between, or finding the old one at the end would prove
  // nothing.
  EXPECT_FALSE(fixture.pc().GetVector(0x0C) == before);
  fixture.EndSession();
  EXPECT_TRUE(fixture.pc().GetVector(0x0C) == before);
  EXPECT_EQ(fixture.pc().In(0x21), maskBefore);
}

// Polled by the host through a pointer and shared by the whole file, so the case that uses it
// clears it before the door runs.
volatile std::sig_atomic_t stopRequested = 0;

struct RemoteWayOut {
  const char* what;
  // The line is passed in because each round makes its own, and some cases act on the caller's
  // side of it.
  std::function<void(testing::DoorRun&, host::MemoryLine&)> setup;
  int exitCode;
};

TEST(CallersPortTest, EveryWayOutClosesThePortAndLeavesDtrUp) {
  const auto node = [](testing::DoorRun& run) {
    testing::WriteNodeFiles(run);
    run.dir.Write("DOOR.SYS", DoorSysOn("COM1:", "2400"));
    run.dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\n");
  };
  const std::vector<RemoteWayOut> cases = {
      {"the caller's choice",
       [=](testing::DoorRun& run, host::MemoryLine& line) {
         node(run);
         run.sim.At(2 * kSecond, [&line] { line.Inject("2\r"); });
       },
       0},
      {"the selector's fatal error",
       [=](testing::DoorRun& run, host::MemoryLine&) {
         node(run);
         // Replaces the menu that node has just written, so it must come second. The x stands
         // where a number belongs, which gives the fatal error and exit code 1.
         run.dir.Write("QUORVANE.MNU", "English,x\r\n");
       },
       1},
      {"carrier lost",
       [=](testing::DoorRun& run, host::MemoryLine& line) {
         node(run);
         // Dropped before the start, so the door meets the loss at its first test of the carrier.
         line.SetCarrier(false);
       },
       0},
      {"inactivity", [=](testing::DoorRun& run, host::MemoryLine&) { node(run); }, 0},
      {"the sysop's quit key",
       [=](testing::DoorRun& run, host::MemoryLine&) {
         node(run);
         run.sim.PressExtended(host::scan::kF9, 3 * kSecond);
       },
       0},
      {"the BBS asks the door to end",
       [=](testing::DoorRun& run, host::MemoryLine&) {
         node(run);
         stopRequested = 0;
         run.sim.host().stopRequested = &stopRequested;
         run.sim.At(4 * kSecond, [] { stopRequested = 1; });
       },
       0},
  };
  for (const RemoteWayOut& c : cases) {
    // Declared before the run, whose host keeps a pointer to it, so that it is destroyed after the
    // run.
    host::MemoryLine line;
    testing::DoorRun run;
    // Entry 0 is COM1, the port that the drop file names.
    run.sim.host().lines[0] = &line;
    c.setup(run, line);
    EXPECT_EQ(run.Run({"door.cfg"}), c.exitCode) << c.what << "\n" << run.Text();
    EXPECT_TRUE(line.dtr()) << c.what;
    EXPECT_FALSE(line.rts()) << c.what;
    EXPECT_EQ(run.Row(24), std::string(80, ' ')) << c.what;
    const std::string reset = DoorConsole::BuildSgr(0x07).str();
    // Without enough bytes the subtraction below would wrap round and substr would throw, so a
    // short output stops the test here.
    ASSERT_GE(line.sent().size(), reset.size()) << c.what;
    // The reset has to be the very last thing sent, even when the carrier is already gone: text
    // after it could leave the caller in another colour.
    EXPECT_EQ(line.sent().substr(line.sent().size() - reset.size()), reset) << c.what;
  }
}

}  // namespace
}  // namespace quorvane
