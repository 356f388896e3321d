/*
 * Runs the local console inside a simulated machine and checks what lands in its screen memory,
 * cursor, key queue and clock. Each test gets a new DoorFixture, so screen contents and time start
 * afresh, and keys are typed at moments of virtual time.
 */
#include "console/local_console.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/door_fixture.h"

namespace quorvane {
namespace {

class LocalConsoleTest : public ::testing::Test {
 protected:
  LocalConsole& console() { return f.door.console; }
  testing::DoorFixture f;
};

TEST_F(LocalConsoleTest, WrapsAndScrollsInsideTheWindow) {
  console().SetWindow(1, 1, 80, 3);
  console().SetTextAttribute(0x1F);
  console().ClearWindow();
  console().Write("top\r\n");
  console().Write(ShortString(std::string(80, 'a')));  // fills row 2, cursor to row 3
  EXPECT_EQ(console().WhereX(), 1);
  EXPECT_EQ(console().WhereY(), 3);
  console().Write(ShortString(std::string(80, 'b')));  // row 3 full: the window scrolls
  // The scroll has pushed "top" out and moved both full rows up by one.
  EXPECT_EQ(f.Line(1), std::string(80, 'a'));
  EXPECT_EQ(f.Line(2), std::string(80, 'b'));
  EXPECT_EQ(f.Line(3), "");
  EXPECT_EQ(f.AttrAt(1, 3), 0x1F);  // the new row in the current attribute
  EXPECT_EQ(f.AttrAt(1, 4), 0x07);  // below the window nothing moved
}

TEST_F(LocalConsoleTest, ControlCharacters) {
  console().SetWindow(5, 2, 20, 10);
  console().Write("ab\bX");
  // The window starts at column 5, which is index 4 of the row; the X takes the place of the b.
  EXPECT_EQ(f.Row(2).substr(4, 3), "aX ");
  console().Write("\r");
  EXPECT_EQ(console().WhereX(), 1);
  console().Write("\b");  // not past the window's left edge
  EXPECT_EQ(console().WhereX(), 1);
  console().Write("\n");
  EXPECT_EQ(console().WhereY(), 2);
  console().Write("\a");
  EXPECT_EQ(f.sim.beeps(), 1);
  EXPECT_EQ(console().WhereX(), 1);
}

TEST_F(LocalConsoleTest, CursorPositionsOutsideTheWindowAreIgnored) {
  console().SetWindow(1, 1, 80, 23);
  console().GotoXY(10, 5);
  // One step past each edge of the 80 by 23 window: left, right, top and bottom.
  for (auto [x, y] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 24}}) {
    console().GotoXY(x, y);
    EXPECT_EQ(console().WhereX(), 10);
    EXPECT_EQ(console().WhereY(), 5);
  }
}

TEST_F(LocalConsoleTest, ClearToEndOfLineKeepsCursor) {
  console().Write("hello world");
  // Column 6 is the blank after "hello", so the clearing starts there.
  console().GotoXY(6, 1);
  console().ClearToEndOfLine();
  EXPECT_EQ(f.Line(1), "hello");
  EXPECT_EQ(console().WhereX(), 6);
}

TEST_F(LocalConsoleTest, ReadLineEditsAndCapsAt126) {
  // Two Backspaces leave "B", and "ill" completes it.
  f.sim.TypeKeys("Bob\b\bill\r", 0);
  EXPECT_EQ(console().ReadLine(), ShortString("Bill"));
  EXPECT_EQ(f.Line(1), "Bill");
  EXPECT_EQ(console().WhereY(), 2);
  // The literal is split because a hex escape would take the following "e" as another digit.
  f.sim.TypeKeys(
      "Bob\x7F\x7F"
      "en\r",
      f.sim.now());  // DEL edits as Backspace
  EXPECT_EQ(console().ReadLine(), ShortString("Ben"));
  EXPECT_EQ(f.Line(2), "Ben");
  // 74 of the 200 keys are beyond the cap, and Enter must still end the line.
  f.sim.TypeKeys(std::string(200, 'z') + "\r", f.sim.now());
  EXPECT_EQ(console().ReadLine().size(), 126);
}

TEST_F(LocalConsoleTest, ExtendedKeyReadsAsZeroThenScanCode) {
  f.sim.PressExtended(host::scan::kF10, 0);
  while (!console().KeyPressed()) {
  }
  EXPECT_EQ(console().ReadKey(), 0);
  // The scan code is still waiting after the zero has been read, so a caller must fetch both
  // halves.
  EXPECT_TRUE(console().KeyPressed());
  EXPECT_EQ(console().ReadKey(), host::scan::kF10);
  EXPECT_FALSE(console().KeyPressed());
}

TEST_F(LocalConsoleTest, TicksAndTimeFollowTheVirtualClock) {
  const uint16_t before = console().Ticks();
  console().Delay(1000);
  const uint16_t after = console().Ticks();
  // The BIOS clock runs at about 18.2 ticks a second, so one second spans 18 or 19 changes
  // depending on where in a tick it begins.
  EXPECT_GE(after - before, 18);
  EXPECT_LE(after - before, 19);
  const host::TimeOfDay t = console().TimeOfDay();
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.second, 1);
}

TEST_F(LocalConsoleTest, MonochromeModeUsesSegmentB000) {
  // 0040:0049 is the BIOS's current video mode; mode 7 is monochrome text, whose screen memory
  // lies at B000h rather than B800h.
  f.pc.memory().Write8(0x40, 0x49, 7);
  EXPECT_EQ(console().VideoSegment(), 0xB000);
  console().Write("M");
  EXPECT_EQ(f.pc.memory().Read8(0xB000, 0), 'M');
}

}  // namespace
}  // namespace quorvane
