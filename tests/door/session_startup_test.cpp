// The start-up in its steps: the configuration file, the local logon, the
// nonstandard IRQ, the screen it leaves; and where its messages stay.
#include "door/session_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/drop_file_text.h"
#include "support/startup_fixture.h"

namespace quorvane {
namespace {

using testing::DoorConfig;
using testing::StartupFixture;
using testing::TextLines;

constexpr int64_t kSecond = host::SimulatedHost::kSecond;

// Runs only the configuration step, without the IRQ check and screen set-up that StartSession
// adds. The result is kReturned when the step comes back to its caller; when the step ends the
// door instead, it is the exit code, 0 in the failing case below.
int ReadConfiguration(StartupFixture& fixture) {
  return fixture.Run([](Door& door) { door.startup.ReadConfiguration(); });
}

TEST(ReadConfigurationTest, TypeDirectoryAndLockedSpeed) {
  struct Case {
    const char* what;
    std::string config;
    std::string dropFileDir;
    int32_t lockedBaud;
  };
  const std::vector<Case> cases = {
      {"typical", DoorConfig("GAP", "."), ".\\", 0},
      {"type in lower case", DoorConfig("gap", "."), ".\\", 0},
      {"a backslash is not doubled", DoorConfig("GAP", ".\\"), ".\\", 0},
      {"locked speed", DoorConfig("GAP", ".", "38400"), ".\\", 38400},
      {"locked speed after an empty line 5", TextLines({"GAP", ".", "", "", "", "19200"}), ".\\",
       19200},
      {"text after the locked speed", DoorConfig("GAP", ".", "9600 bps"), ".\\", 9600},
      {"lines ending in LF only", TextLines({"GAP", ".", "a", "b", "2400"}, {}, "\n"), ".\\", 2400},
  };
  for (const Case& c : cases) {
    StartupFixture fixture({"door.cfg"});
    fixture.dir.Write("door.cfg", c.config);
    // The configuration step goes on to read the drop file, so without a DOOR.SYS here it would
    // end the door and not return.
    fixture.dir.Write("DOOR.SYS", testing::LocalDoorSys("JANE ROE"));
    EXPECT_EQ(ReadConfiguration(fixture), StartupFixture::kReturned) << c.what << fixture.Screen();
    EXPECT_EQ(fixture.session().dropFileDir.str(), c.dropFileDir) << c.what;
    EXPECT_EQ(fixture.session().lockedBaud, c.lockedBaud) << c.what;
    // The name can only come from DOOR.SYS, which shows that the completed directory led to the
    // file.
    EXPECT_EQ(fixture.session().userName.str(), "JANE ROE") << c.what;
  }
}

TEST(ReadConfigurationTest, OneLineConfigurationLooksInTheRoot) {
  StartupFixture fixture({"door.cfg"});
  fixture.dir.Write("door.cfg", "WC");
  EXPECT_EQ(ReadConfiguration(fixture), 0);
  EXPECT_EQ(fixture.session().dropFileDir.str(), "\\");
  EXPECT_EQ(fixture.session().lockedBaud, 0);
  EXPECT_NE(fixture.Screen().find("\xFE ERROR: \\CALLINFO.BBS not found!\n"), std::string::npos)
      << fixture.Screen();
}

TEST(ReadConfigurationTest, LockedSpeedIsShownAfterTheDropFile) {
  StartupFixture fixture({"door.cfg"});
  fixture.dir.Write("door.cfg", DoorConfig("GAP", ".", "38400"));
  fixture.dir.Write(
      "DOOR.SYS", TextLines({"COM1:", "2400", "", "0"}, {{10, "JANE ROE"}, {15, "5"}, {19, "30"}}));
  EXPECT_EQ(ReadConfiguration(fixture), StartupFixture::kReturned);
  EXPECT_EQ(fixture.Screen().substr(0, 31), "\xFE Serial port locked at: 38400\n");
  // The speed in the drop file and the locked speed are kept apart: baudRate stays 2400 although
  // lockedBaud is 38400.
  EXPECT_EQ(fixture.session().baudRate, 2400);
  // The locked speed is a notice; the bells belong to messages that end the door.
  EXPECT_EQ(fixture.sim.beeps(), 0);
}

TEST(LocalLogonTest, AsksUntilANameIsTyped) {
  StartupFixture fixture({"door.cfg", "/l"});
  fixture.dir.Write("door.cfg", DoorConfig("PCB", "c:\\bbs", "38400"));
  // Return alone gives an empty name, which brings the question up a second time.
  fixture.sim.TypeKeys("\r", kSecond);
  // The backspace takes back the "p" and the next key types it again, so the name ends up as
  // "Sysop Sam".
  fixture.sim.TypeKeys("Sysop\bp Sam\r", 2 * kSecond);
  EXPECT_EQ(ReadConfiguration(fixture), StartupFixture::kReturned);
  EXPECT_EQ(fixture.Screen().substr(0, 77),
            "\xFE Local Logon\n"
            "\xFE Please enter your name:\n"
            "\xFE Please enter your name: Sysop Sam\n\n");
  EXPECT_EQ(fixture.door().console.WhereY(), 4);
  const DoorSession& s = fixture.session();
  EXPECT_EQ(s.userName.str(), "Sysop Sam");
  // The directory also keeps the form it has in the file: the closing backslash added on the way
  // to a drop file is absent here.
  EXPECT_EQ(s.dropFileDir.str(), "c:\\bbs");  // no drop file is looked for
  EXPECT_EQ(s.lockedBaud, 38400);             // read, but not reported
  EXPECT_EQ(s.baudRate, 0);
  EXPECT_EQ(s.comPort, 0);
  EXPECT_EQ(s.securityLevel, 0);
  // With no drop file to set a limit, a local logon gets 60 minutes.
  EXPECT_EQ(s.minutesAllowed, 60);
  EXPECT_TRUE(s.ansiEnabled);
}

// Only an empty line is asked again; two blanks pass and are stored untrimmed. No DOOR.SYS is
// written, so a return also shows that the upper-case switch skips the drop file.
TEST(LocalLogonTest, BlanksAreAName) {
  StartupFixture fixture({"door.cfg", "/L"});
  fixture.dir.Write("door.cfg", DoorConfig("GAP", "."));
  fixture.sim.TypeKeys("  \r", kSecond);
  EXPECT_EQ(fixture.StartSession(), StartupFixture::kReturned);
  EXPECT_EQ(fixture.session().userName.str(), "  ");
  // The switch stands where an IRQ number would, and as it is not a number the override stays 0.
  EXPECT_EQ(fixture.session().irqOverride, 0);
}

TEST(NonstandardIrqTest, SecondParameter) {
  struct Case {
    std::string parameter;
    int exitCode;
    int16_t irq;
  };
  // Numbers from 0 to 15 are accepted, in decimal or in hexadecimal after "$". Text that is not
  // wholly a number counts as 0 and is no error. The value is cut to 16 bits before the range
  // check: 65543 is 65536 + 7, so it passes as 7.
  const std::vector<Case> cases = {
      {"7", StartupFixture::kReturned, 7},
      {"0", StartupFixture::kReturned, 0},
      {"15", StartupFixture::kReturned, 15},
      {"$F", StartupFixture::kReturned, 15},
      {"7a", StartupFixture::kReturned, 0},
      {"a7", StartupFixture::kReturned, 0},
      {"", StartupFixture::kReturned, 0},
      {"65543", StartupFixture::kReturned, 7},
      {"16", 0, 16},
      {"-1", 0, -1},
  };
  for (const Case& c : cases) {
    StartupFixture fixture({"door.cfg", c.parameter});
    testing::WriteLocalDoorSetup(fixture.dir);
    EXPECT_EQ(fixture.StartSession(), c.exitCode) << c.parameter;
    // A number out of range is stored before it is refused, so 16 and -1 are still in the session
    // after the door has ended.
    EXPECT_EQ(fixture.session().irqOverride, c.irq) << c.parameter;
    const bool error =
        fixture.Screen().find("\xFE ERROR: Invalid Nonstandard IRQ!") != std::string::npos;
    EXPECT_EQ(error, c.exitCode == 0) << c.parameter;
  }
}

// Both the drop file and the IRQ are bad here. The drop file is reported and the override is still
// 0, so the parameter has not been taken over by then.
TEST(NonstandardIrqTest, CheckedAfterTheDropFile) {
  StartupFixture fixture({"door.cfg", "16"});
  fixture.dir.Write("door.cfg", DoorConfig("GAP", "."));
  EXPECT_EQ(fixture.StartSession(), 0);
  EXPECT_EQ(fixture.sim.ScreenRow(1).substr(0, 32), "\xFE ERROR: .\\DOOR.SYS not found!  ");
  EXPECT_EQ(fixture.session().irqOverride, 0);
}

TEST(StartSessionTest, LeavesTheTextWindowAndTheStatusRows) {
  StartupFixture fixture({"door.cfg"});
  fixture.sim.host().multitasker.windowsCheck = 0x03;
  fixture.dir.Write("door.cfg", DoorConfig("GAP", ".", "19200"));
  fixture.dir.Write("DOOR.SYS", testing::LocalDoorSys("JANE ROE", 20));
  // Text already on the screen makes the check for cleared rows below mean something.
  fixture.door().console.Write("left over");
  fixture.sim.TypeKeys("x", 0);
  EXPECT_EQ(fixture.StartSession(), StartupFixture::kReturned);
  const DoorSession& s = fixture.session();
  EXPECT_EQ(s.multitaskerKind, 2);
  EXPECT_EQ(s.videoSegment, 0xB800);
  EXPECT_EQ(s.sessionStart.hour, 10);
  EXPECT_EQ(s.sessionStart.minute, 0);
  EXPECT_EQ(s.sessionStart.second, 0);
  LocalConsole& console = fixture.door().console;
  EXPECT_EQ(console.WindowTop(), 1);
  // The text window ends at row 23, so scrolling door output cannot move the status rows 24 and
  // 25.
  EXPECT_EQ(console.WindowBottom(), 23);
  EXPECT_EQ(console.TextAttribute(), 0x07);
  EXPECT_FALSE(console.snowFreeAccess());
  const std::string screen = fixture.Screen();
  EXPECT_EQ(screen.substr(0, 23), std::string(23, '\n')) << screen;  // rows 1-23 cleared
  EXPECT_NE(fixture.sim.ScreenRow(24).find("JANE ROE"), std::string::npos) << screen;
  EXPECT_NE(fixture.sim.ScreenRow(25).find("Security Level: 20"), std::string::npos) << screen;
  EXPECT_EQ(fixture.sim.AttributeAt(1, 24), 0x70);
}

TEST(StartSessionTest, MonochromeScreen) {
  StartupFixture fixture({"door.cfg"});
  // The video mode has to be in the BIOS data area before the session starts, because the segment
  // is chosen from it: mode 7, monochrome text, has its memory at B000 and the colour text modes
  // at B800.
  fixture.pc().memory().Write8(pc::bios::kDataSegment, pc::bios::kVideoMode, 7);
  testing::WriteLocalDoorSetup(fixture.dir);
  EXPECT_EQ(fixture.StartSession(), StartupFixture::kReturned);
  EXPECT_EQ(fixture.session().videoSegment, 0xB000);
}

// EndSession clears rows 24-25: a message written there moves up to stay.
TEST(StartupMessagePlaceTest, StaysAboveTheStatusRows) {
  struct Case {
    int cursorRow;
    std::string parameter;  // the configuration file's name
    int messageRow;         // first row of the message once the door has ended
    int messageRows;
  };
  const std::string longName(100, 'N');
  // The message around the 100-letter name is 30 + 100 + 2 = 132 characters long and takes two
  // rows of 80. From row 24 or 25 it therefore moves up to rows 22 and 23, while a one-row message
  // moves to row 23. Messages that start on row 1 or 23 stay where they are.
  const std::vector<Case> cases = {
      {1, "missing.cfg", 1, 1},   {23, "missing.cfg", 23, 1}, {24, "missing.cfg", 23, 1},
      {25, "missing.cfg", 23, 1}, {24, longName, 22, 2},      {25, longName, 22, 2},
  };
  for (const Case& c : cases) {
    StartupFixture fixture({c.parameter});
    fixture.door().console.GotoXY(1, c.cursorRow);
    EXPECT_EQ(fixture.StartSession(), 0);
    const std::string message = "\xFE ERROR: Unable to open file '" + c.parameter + "'!";
    // The rows are joined without a separator, because a wrapped message fills its first row to
    // column 80 and goes on in column 1 of the next.
    std::string shown;
    for (int row = c.messageRow; row < c.messageRow + c.messageRows; ++row)
      shown += fixture.sim.ScreenRow(row);
    EXPECT_EQ(shown.substr(0, message.size()), message) << c.cursorRow << "\n" << fixture.Screen();
    EXPECT_EQ(fixture.sim.ScreenRow(24), std::string(80, ' ')) << c.cursorRow;
    EXPECT_EQ(fixture.sim.ScreenRow(25), std::string(80, ' ')) << c.cursorRow;
  }
}

}  // namespace
}  // namespace quorvane
