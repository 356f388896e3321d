/*
 * Draws the two status rows under the door's text window and compares them cell by cell with the
 * expected text and colours. The tests set fields of the session, call UpdateStatusLine and read
 * rows 24 and 25 back from the simulated screen; its argument decides whether the rows are cleared
 * first. The flag statusHelpShown switches between the caller's data and the list of sysop keys.
 * Drawing must leave the cursor, colour and window of the door's own output untouched.
 */
#include "door/status_line.h"

#include <gtest/gtest.h>

#include "support/door_fixture.h"

namespace quorvane {
namespace {

class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.door.console.SetWindow(1, 1, 80, 23);
    // Equal to the simulated clock's time, so the time on starts at 0 and the time left at the
    // full 60 minutes.
    f.door.session.sessionStart = {10, 0, 0};
    f.door.session.userName = "Ada Lovelace";
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // the 5 would become part of it.
    f.door.session.programName =
        "Quorvane 1.0\xE1"
        "5";
  }
  StatusLine& status() { return f.door.statusLine; }
  testing::DoorFixture f;
};

TEST_F(StatusLineTest, NormalDisplay) {
  f.door.session.securityLevel = 25;
  status().UpdateStatusLine(true);
  const std::string row24 = f.Row(24);
  const std::string row25 = f.Row(25);
  EXPECT_EQ(row24.substr(1, 13), "Ada Lovelace ");
  // The 14-character name is centred on column 40: it starts in column 40 - 7 = 33, which is index
  // 32.
  EXPECT_EQ(row24.substr(40 - 14 / 2 - 1, 14),
            "Quorvane 1.0\xE1"
            "5");
  EXPECT_EQ(row24.substr(65, 14), "Time On  :   0");
  EXPECT_EQ(row25.substr(1, 18), "Security Level: 25");
  EXPECT_EQ(row25.substr(32, 15), "[HOME] For Help");
  EXPECT_EQ(row25.substr(51, 7), "(LOCAL)");
  EXPECT_EQ(row25.substr(65, 14), "Time Left : 60");
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(f.AttrAt(column, 24), 0x70) << column;
    EXPECT_EQ(f.AttrAt(column, 25), 0x70) << column;
  }
}

TEST_F(StatusLineTest, SpeedTextIsCentredAroundColumn55) {
  const struct {
    int32_t baud;
    int column;
    // The start column is 55 minus half the length, rounded down: "(LOCAL)" has 7 characters, so
    // 55 - 3 = 52, and "(115200)" has 8, so 55 - 4 = 51.
    const char* text;
  } cases[] = {{2400, 52, "(2400)"}, {0, 52, "(LOCAL)"}, {115200, 51, "(115200)"}};
  for (const auto& c : cases) {
    f.door.session.baudRate = c.baud;
    status().UpdateStatusLine(true);
    EXPECT_EQ(f.Row(25).substr(c.column - 1, std::string(c.text).size()), c.text) << c.baud;
  }
}

TEST_F(StatusLineTest, NegativeTimeLeftIsRightAligned) {
  f.door.session.minutesAllowed = -5;
  status().UpdateStatusLine(true);
  EXPECT_EQ(f.Row(25).substr(65, 14), "Time Left : -5");
}

TEST_F(StatusLineTest, RedrawWithoutClearKeepsTailOfLongerText) {
  status().UpdateStatusLine(true);
  f.door.session.userName = "Bo";
  status().UpdateStatusLine(false);
  // The name is written with one blank behind it, so "Bo " covers "Ada" and the rest of the longer
  // name stays.
  EXPECT_EQ(f.Row(24).substr(1, 13), "Bo  Lovelace ");
  status().UpdateStatusLine(true);
  EXPECT_EQ(f.Row(24).substr(1, 13), "Bo           ");
}

TEST_F(StatusLineTest, HelpDisplayAndBack) {
  status().statusHelpShown = true;
  status().UpdateStatusLine(true);
  EXPECT_EQ(f.Row(24).substr(1, 19), "[F6] Take 5 Minutes");
  EXPECT_EQ(f.Row(24).substr(29, 21), "[ALT]+[D] Drop To DOS");
  EXPECT_EQ(f.Row(24).substr(64, 14), "[F9] Quit Door");
  EXPECT_EQ(f.Row(25).substr(1, 19), "[F7] Give 5 Minutes");
  EXPECT_EQ(f.Row(25).substr(29, 15), "[F10] Chat Mode");
  status().statusHelpShown = false;
  status().UpdateStatusLine(true);
  EXPECT_EQ(f.Row(24).find("[F6]"), std::string::npos);
}

TEST_F(StatusLineTest, LeavesWindowCursorAttributeAndShapeAsTheyWere) {
  LocalConsole& console = f.door.console;
  console.GotoXY(17, 9);
  console.SetTextAttribute(0x1E);
  status().UpdateStatusLine(true);
  EXPECT_EQ(console.WhereX(), 17);
  EXPECT_EQ(console.WhereY(), 9);
  EXPECT_EQ(console.TextAttribute(), 0x1E);
  EXPECT_EQ(console.WindowTop(), 1);
  EXPECT_EQ(console.WindowBottom(), 23);
  EXPECT_EQ(status().savedCursorShape, 0x0607);
  // Video interrupt 10h, function 3, returns the cursor shape in CX; this asks the hardware side,
  // not the saved field.
  pc::Registers r;
  r.ax = 0x0300;
  f.pc.Int(0x10, r);
  EXPECT_EQ(r.cx, 0x0607);
}

TEST_F(StatusLineTest, HomeTwiceViaTheKeyboard) {
  f.sim.PressExtended(host::scan::kHome, 0);
  f.door.sysopKeys.HandleLocalKey();
  EXPECT_EQ(f.Row(24).substr(1, 4), "[F6]");
  f.sim.PressExtended(host::scan::kHome, 0);
  f.door.sysopKeys.HandleLocalKey();
  EXPECT_EQ(f.Row(24).substr(1, 13), "Ada Lovelace ");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(StatusLineClipTest, LongTextsStopAtColumn80AndNeverScrollTheRows) {
  testing::DoorFixture f;
  f.door.console.SetWindow(1, 1, 80, 23);
  f.door.session.sessionStart = {10, 0, 0};
  // At 200 letters the name would run over into the next row if it were not cut.
  f.door.session.userName = ShortString(std::string(200, 'N'));
  f.door.session.minutesAllowed = 1440;  // a day, as WWIV gives its sysop
  f.door.statusLine.UpdateStatusLine(true);
  // Four digits reach column 80, the last cell of the screen, where an ordinary write would
  // scroll.
  EXPECT_EQ(f.Row(25).substr(65, 15), "Time Left :1440");
  EXPECT_EQ(f.Row(25).substr(1, 16), "Security Level: ");
  EXPECT_EQ(f.Row(24).substr(65, 14), "Time On  :   0");
  EXPECT_EQ(f.Row(24).substr(1, 10), std::string(10, 'N'));
  EXPECT_EQ(f.door.console.WindowBottom(), 23);

  // A sysop's "unlimited" time, clamped to 32767, shows whole.
  f.door.session.minutesAllowed = 32767;
  f.door.statusLine.UpdateStatusLine(true);
  // Five digits do not fit behind the usual start, so the text begins one column earlier and still
  // ends in column 80.
  EXPECT_EQ(f.Row(25).substr(64, 16), "Time Left :32767");
}

}  // namespace
}  // namespace quorvane
