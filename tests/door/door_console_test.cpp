/*
 * Drives the door's console output and key waits against a simulated PC whose clock moves only in
 * virtual time, so waits of minutes cost nothing. The tests schedule keys at chosen moments, call
 * the console or the key wait, and then read back the screen, the attributes, the clock and the
 * number of sleeps. Session start and minutes allowed are shared with the watchdog, so a test that
 * depends on time sets them before it waits. The last tests check the minute count itself,
 * midnight included.
 */
#include "door/door_console.h"

#include <gtest/gtest.h>

#include "support/door_fixture.h"

namespace quorvane {
namespace {

using host::SimulatedHost;
constexpr int64_t kSecond = SimulatedHost::kSecond;

class DoorConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.door.console.SetWindow(1, 1, 80, 23);
    f.door.session.sessionStart = {10, 0, 0};
  }
  DoorConsole& io() { return f.door.io; }
  KeyWait& keyWait() { return f.door.keyWait; }
  testing::DoorFixture f;
};

// In a PC attribute the low four bits are the foreground, the next three the background and the
// top bit blink. PC and ANSI number the colours differently: blue is 1 against 4, red 4 against 1.
// So 8Ch gives 0 to reset, 5 for blink, 1 for bright, 31 for red and 40 for black. The leading 0
// clears what an earlier sequence left on.
TEST_F(DoorConsoleTest, BuildSgrExamples) {
  const struct {
    uint8_t attribute;
    const char* sequence;
  } cases[] = {
      {0x07, "[0;37;40m"},     {0x0E, "[0;1;33;40m"}, {0x09, "[0;1;34;40m"},
      {0x8C, "[0;5;1;31;40m"}, {0x0F, "[0;1;37;40m"}, {0x70, "[0;30;47m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoorConsole::BuildSgr(c.attribute), ShortString("\x1B") + c.sequence)
        << int{c.attribute};
  }
}

// -32768 is the edge case: its magnitude does not fit in a signed 16-bit number, so writing a
// minus sign and then the negated value would go wrong.
TEST_F(DoorConsoleTest, NumbersAreWrittenWithoutPadding) {
  io().DoorWriteNumber(-5);
  io().DoorWrite(" ");
  io().DoorWriteNumber(0);
  io().DoorWrite(" ");
  io().DoorWriteNumber(-32768);
  EXPECT_EQ(f.Line(1), "-5 0 -32768");
}

TEST_F(DoorConsoleTest, WithoutAnsiColourAndCursorDoNothingAndClearSendsFormFeed) {
  f.door.session.ansiEnabled = false;
  f.door.console.SetTextAttribute(0x07);
  io().SetColor(14, 1);
  EXPECT_EQ(f.door.console.TextAttribute(), 0x07);
  io().DoorWrite("abc");
  // Column 4, right behind "abc", shows that the move was ignored locally as well. If only the
  // remote side skipped it, the two screens would drift apart.
  io().DoorGotoXY(10, 10);
  EXPECT_EQ(f.door.console.WhereX(), 4);
  io().ClearScreen();
  EXPECT_EQ(f.Line(1), "");
  EXPECT_EQ(f.door.console.WhereX(), 1);
}

TEST_F(DoorConsoleTest, WriteLnEndsLineInGreyAndRestoresColourWithBlink) {
  io().SetColor(12, 9);  // light red on blinking blue
  io().DoorWriteLn("x");
  // The background value 9 is blue (1) plus 8, which lands in the blink bit: 9 * 16 + 12 = 9Ch.
  // Both the attribute in force afterwards and that of the written cell must keep it.
  EXPECT_EQ(f.door.console.TextAttribute(), 0x9C);
  EXPECT_EQ(f.door.console.WhereY(), 2);
  EXPECT_EQ(f.AttrAt(1, 1), 0x9C);
}

// Each row is typed in and checked for its value, its echo and the line end. In "12\b3" the
// Backspace takes back the 2 and leaves 13, while a Backspace on an empty entry does nothing.
// 65537 is 65536 + 1, so cutting it to 16 bits would pick entry 1.
TEST_F(DoorConsoleTest, InputNumberTable) {
  const struct {
    const char* keys;
    // 0 stands for Enter alone as well as for a typed 0; kNotANumber keeps wrong text apart from
    // both.
    int16_t value;
    const char* echo;
  } cases[] = {
      {"\r", 0, ""},
      {"12\b3\r", 13, "13"},
      {"\b\b7\r", 7, "7"},
      {"3\x7F"
       "2\r",
       2, "2"},  // DEL, the Backspace of many terminals
      {"\x7F"
       "5\r",
       5, "5"},
      {"-3\r", -3, "-3"},
      {"$0A\r", 10, "$0A"},
      {" 42\r", 42, " 42"},
      {"   \r", 0, ""},
      {"0\r", 0, "0"},
      {"32767\r", 32767, "32767"},
      // Typed text that is no number is not Enter alone.
      {"abc\r", KeyWait::kNotANumber, "abc"},
      {"2x\r", KeyWait::kNotANumber, "2x"},
      {"4 2\r", KeyWait::kNotANumber, "4 2"},
      {"2 \r", KeyWait::kNotANumber, "2"},
      // Beyond 16 bits: no entry's number, whatever the low bits say.
      {"65537\r", KeyWait::kNotANumber, "65537"},
      {"32768\r", KeyWait::kNotANumber, "32768"},
      {"-32769\r", KeyWait::kNotANumber, "-32769"},
  };
  for (const auto& c : cases) {
    // The test framework calls SetUp once per test, not per row, so the window is set again here.
    // The keys are typed at the current virtual time, since earlier rows may have moved the clock
    // on.
    SetUp();
    f.door.console.ClearWindow();
    f.sim.TypeKeys(c.keys, f.sim.now());
    EXPECT_EQ(keyWait().InputNumber(), c.value) << c.keys;
    EXPECT_EQ(f.Line(1), c.echo) << c.keys;
    EXPECT_EQ(f.door.console.WhereY(), 2) << c.keys;
  }
}

TEST_F(DoorConsoleTest, ExtendedKeysAreNotInput) {
  f.sim.PressExtended(host::scan::kF1, 0);
  f.sim.PressExtended(host::scan::kUp, 0);
  f.sim.TypeKeys("5\r", 0);
  EXPECT_EQ(keyWait().InputNumber(), 5);
}

TEST_F(DoorConsoleTest, GetKeyWaitsInVirtualTimeWithoutBurningPolls) {
  f.sim.TypeKeys("x", 30 * kSecond);
  EXPECT_EQ(keyWait().GetKey(), 'x');
  EXPECT_GE(f.sim.now(), 30 * kSecond);
  // Nothing waits on the tick count here: one sleep a second, not one a tick.
  EXPECT_LE(f.sim.waits(), 30 + 5);
}

TEST_F(DoorConsoleTest, WaitingInTicksWakesAtEveryTick) {
  // The ANSI probe counts ticks: while it waits, the PC sleeps a tick at a time.
  const int before = f.sim.waits();
  // The one-second wait ends in -1 because no byte comes. At about 18.2 ticks a second that makes
  // at least 18 sleeps.
  EXPECT_EQ(f.door.chat.WaitRemoteByte(1), -1);
  EXPECT_GE(f.sim.waits() - before, 18);
}

struct WatchdogCase {
  const char* name;
  int16_t minutesAllowed;
  int64_t keyAt;  // -1: none
  const char* message;
  // The end must come at this virtual time or less than 70 s after it.
  int64_t endsAfterAtLeast;
};

TEST_F(DoorConsoleTest, WatchdogEnds) {
  const WatchdogCase cases[] = {
      {"inactivity", 60, -1, "Keyboard input time has expired!", 3 * 60 * kSecond},
      {"time limit", 2, -1, "Sorry, your time has expired!", 2 * 60 * kSecond},
      {"no time from the start", 0, -1, "Sorry, your time has expired!", 1 * kSecond},
  };
  for (const WatchdogCase& c : cases) {
    // Each case ends its door, so the next one needs a new fixture, and the window and start time
    // that SetUp gives the shared one are set by hand. The inactivity case allows 60 minutes so
    // that the time limit cannot strike first.
    testing::DoorFixture fresh;
    fresh.door.console.SetWindow(1, 1, 80, 23);
    fresh.door.session.sessionStart = {10, 0, 0};
    fresh.door.session.minutesAllowed = c.minutesAllowed;
    const int code = fresh.ExitCodeOf([&] { fresh.door.keyWait.GetKey(); });
    EXPECT_EQ(code, 0) << c.name;
    // Written from row 23 with a line end before and after, so it scrolls up one row.
    EXPECT_EQ(fresh.Line(22), c.message) << c.name;
    EXPECT_EQ(fresh.AttrAt(1, 22), 0x0E) << c.name;
    EXPECT_GE(fresh.sim.now(), c.endsAfterAtLeast) << c.name;
    EXPECT_LT(fresh.sim.now(), c.endsAfterAtLeast + 70 * kSecond) << c.name;
  }
}

TEST_F(DoorConsoleTest, InactivityIsCountedWithinOneWaitOnly) {
  // A key every two minutes keeps the caller in: each returned key restarts the count.
  for (int i = 1; i <= 5; ++i) f.sim.TypeKeys("k", i * 120 * kSecond);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(keyWait().GetKey(), 'k');
  EXPECT_GE(f.sim.now(), 600 * kSecond);
}

TEST_F(DoorConsoleTest, SysopKeyRestartsTheWait) {
  // F7 at 170 s gives time and restarts the inactivity count, so the door is
  // still waiting at 170 + 180 s.
  f.sim.PressExtended(host::scan::kF7, 170 * kSecond);
  // 340 s is 170 s after F7, just inside the three minutes of a restarted count. Without the
  // restart the door would have ended at 180 s.
  f.sim.TypeKeys("z", 340 * kSecond);
  EXPECT_EQ(keyWait().GetKey(), 'z');
  EXPECT_EQ(f.door.session.minutesAllowed, 65);
}

// Time counts in full 60-second spans from the start, not by the minute shown on the clock:
// 23:59:30 to 00:00:29 is 59 s and gives 0, one second more gives 1. From 10:00:59 to 10:01:00 the
// minute changes, yet only a second has passed.
TEST(MinutesUsedTest, CountsWholeMinutesAcrossMidnight) {
  const struct {
    SessionStart start;
    host::TimeOfDay clock;
    int16_t used;
  } cases[] = {
      {{23, 59, 30}, {0, 0, 29, 0}, 0}, {{23, 59, 30}, {0, 0, 30, 0}, 1},
      {{10, 0, 59}, {10, 1, 0, 99}, 0}, {{10, 0, 0}, {10, 0, 0, 0}, 0},
      {{10, 0, 0}, {11, 1, 0, 0}, 61},  {{0, 0, 0}, {23, 59, 59, 0}, 1439},
  };
  for (const auto& c : cases) {
    testing::DoorFixture f(c.clock);
    f.door.session.sessionStart = c.start;
    EXPECT_EQ(MinutesUsed(f.door.session, f.door.console), c.used)
        << c.start.hour << ":" << c.start.minute << ":" << c.start.second;
    f.door.session.minutesAllowed = 60;
    EXPECT_EQ(MinutesLeft(f.door.session, f.door.console), 60 - c.used);
  }
}

TEST(MinutesUsedTest, WaitAcrossMidnightCountsSeconds) {
  testing::DoorFixture f({23, 59, 30, 0});
  f.door.console.SetWindow(1, 1, 80, 23);
  f.door.session.sessionStart = {23, 59, 30};
  f.sim.TypeKeys("m", 90 * kSecond);  // 00:01:00
  EXPECT_EQ(f.door.keyWait.GetKey(), 'm');
  // 90 seconds have passed, so one whole minute is used. A clock that falls back to zero at
  // midnight must not look like a day gone by, which would end the wait.
  EXPECT_EQ(MinutesUsed(f.door.session, f.door.console), 1);
}

}  // namespace
}  // namespace quorvane
