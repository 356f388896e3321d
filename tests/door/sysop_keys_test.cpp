/*
 * Feeds the sysop's special keys to a simulated local session and checks the minutes, the status
 * rows, the screen and the way the door ends. Keys go in either through Handle, which calls the
 * key handler directly, or on a schedule while GetKey waits, where the handler runs inside the
 * wait. Run tells the two outcomes apart: kReturned when the called code came back, otherwise the
 * exit code with which the door ended. The later fixtures build on the first: one replaces the DOS
 * shell with a callback, the other repaints a prepared screen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/sysop_session_fixture.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

using testing::ScopedCurrentDirectory;
using testing::SysopSessionFixture;
using testing::TempDir;
constexpr int64_t kSecond = SysopSessionFixture::kSecond;

// Each test gets a freshly started door with 60 minutes allowed. exitCode keeps the outcome of the
// last Handle, so a test can check that the key did not end the door.
class SysopKeysTest : public ::testing::Test {
 protected:
  SysopKeysTest() { fixture.Start(); }

  // Presses the key and hands it to HandleLocalKey once the keyboard has it.
  uint8_t Handle(host::Keystroke key) {
    // None of the tests expects this value, so a handler that ended the door instead of returning
    // is noticed.
    uint8_t result = 0xEE;
    fixture.sim.PressKey(key, fixture.sim.now());
    exitCode = fixture.Run([&] {
      while (!fixture.door->console.KeyPressed()) {
      }
      result = fixture.door->sysopKeys.HandleLocalKey();
    });
    return result;
  }
  std::string StatusRow(int row) { return fixture.Row(row); }

  SysopSessionFixture fixture;
  int exitCode = SysopSessionFixture::kReturned;
};

TEST_F(SysopKeysTest, OrdinaryKeysPassThroughAndOtherExtendedKeysAreSwallowed) {
  struct Case {
    host::Keystroke key;
    uint8_t result;
  };
  // An ASCII code of 0 marks an extended key, which is then told by its scan code. The result 0
  // means that there is no character for the caller of the handler, while control characters such
  // as Return and ESC pass through unchanged.
  const Case cases[] = {
      {{'a', 0x1E}, 'a'},
      {{'5', 0x06}, '5'},
      {{0x0D, 0x1C}, 0x0D},
      {{0x08, 0x0E}, 0x08},
      {{0x1B, 0x01}, 0x1B},
      {{0x0C, 0x26}, 0x0C},
      {{0, host::scan::kF1}, 0},
      {{0, host::scan::kUp}, 0},
      {{0, host::scan::kLeft}, 0},
      {{0, 0x2D}, 0},  // Alt+X
      {{0, 0x1E}, 0},  // Alt+A
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "ascii " << int(c.key.ascii) << " scan " << int(c.key.scan));
    const std::string before = fixture.Text();
    EXPECT_EQ(Handle(c.key), c.result);
    EXPECT_EQ(exitCode, SysopSessionFixture::kReturned);
    EXPECT_EQ(fixture.door->session.minutesAllowed, 60);
    EXPECT_FALSE(fixture.door->statusLine.statusHelpShown);
    EXPECT_FALSE(fixture.door->session.chatActive);
    // The comparison takes in the status rows as well, so a swallowed key may not redraw them with
    // other text.
    EXPECT_EQ(fixture.Text(), before);
    // An extended key leaves nothing behind for the next read.
    EXPECT_FALSE(fixture.door->console.KeyPressed());
  }
}

TEST_F(SysopKeysTest, F6AndF7TakeAndGiveFiveMinutesUpToTheEndsOfTheRange) {
  struct Case {
    int16_t before;
    uint8_t scan;
    int16_t after;
    const char* shown;  // "Time Left :" and the field, ending at column 80 at the latest
  };
  // The sum is held within 16 bits instead of wrapping: 32765 + 5 stops at 32767 and -32766 - 5 at
  // -32768. The number is right-aligned in three columns and grows when it needs more, so 55 has a
  // blank before it and 32767 has none.
  const Case cases[] = {
      {60, host::scan::kF6, 55, "Time Left : 55"},
      {60, host::scan::kF7, 65, "Time Left : 65"},
      {3, host::scan::kF6, -2, "Time Left : -2"},
      {32765, host::scan::kF7, 32767, "Time Left :32767"},
      {-32766, host::scan::kF6, -32768, "Time Left :-32768"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << " scan " << int(c.scan));
    fixture.door->session.minutesAllowed = c.before;
    EXPECT_EQ(Handle({0, c.scan}), 0);
    EXPECT_EQ(fixture.door->session.minutesAllowed, c.after);
    if (c.shown) {
      EXPECT_NE(StatusRow(25).find(c.shown), std::string::npos) << StatusRow(25);
    }
  }
}

TEST_F(SysopKeysTest, F6BelowOneMinuteEndsTheSessionAtTheNextWait) {
  fixture.door->session.minutesAllowed = 3;
  // Takes 3 minutes to -2. No further key is queued, so it is the expired time that ends the wait,
  // with exit code 0.
  fixture.sim.PressExtended(host::scan::kF6, 2 * kSecond);
  EXPECT_EQ(fixture.Run([&] { fixture.door->keyWait.GetKey(); }), 0);
  EXPECT_NE(fixture.Text().find("Sorry, your time has expired!"), std::string::npos)
      << fixture.Text();
}

TEST_F(SysopKeysTest, F9EndsTheDoorAtOnceWithNothingShown) {
  fixture.door->io.DoorWrite("Choose Language: ");
  fixture.sim.PressExtended(host::scan::kF9, 5 * kSecond);
  EXPECT_EQ(fixture.Run([&] { fixture.door->keyWait.GetKey(); }), 0);
  EXPECT_EQ(fixture.sim.now(), 5 * kSecond);
  // The window as it was; EndSession blanked the status rows.
  EXPECT_EQ(fixture.Text(), "Choose Language:" + std::string(25, '\n'));
}

TEST_F(SysopKeysTest, HomeTwiceShowsTheHelpThenTheFieldsOnBlankedRows) {
  // A leftover in a column neither display writes.
  fixture.Video()[((23 * 80) + 54) * 2] = '#';
  EXPECT_EQ(Handle({0, host::scan::kHome}), 0);
  EXPECT_TRUE(fixture.door->statusLine.statusHelpShown);
  EXPECT_EQ(StatusRow(24),
            " [F6] Take 5 Minutes         [ALT]+[D] Drop To DOS              [F9] Quit Door  ");
  EXPECT_EQ(StatusRow(25).substr(0, 45), " [F7] Give 5 Minutes         [F10] Chat Mode ");
  EXPECT_EQ(fixture.AttributeAt(55, 24), 0x70);

  // The first Home wiped the mark, so it is set again to test the way back to the fields.
  fixture.Video()[((23 * 80) + 54) * 2] = '#';
  EXPECT_EQ(Handle({0, host::scan::kHome}), 0);
  EXPECT_FALSE(fixture.door->statusLine.statusHelpShown);
  EXPECT_EQ(StatusRow(24).find("[F6]"), std::string::npos);
  EXPECT_EQ(StatusRow(24).find('#'), std::string::npos);
  EXPECT_EQ(StatusRow(24).substr(0, 13), " Test Caller ");
  EXPECT_NE(StatusRow(24).find("Time On  :   0"), std::string::npos);
}

// The DOS shell, run by a scripted command processor.
class DropToDosTest : public SysopKeysTest {
 protected:
  // The base class has already started the door when the current directory changes here. The
  // directory to be restored after the shell is therefore the one in use when the key is pressed,
  // not the one at the start.
  DropToDosTest() : inside(dir.path()) {
    dir.MakeDirectory("BBS/DOORS");
    std::filesystem::current_path(dir / "BBS/DOORS");
    fixture.sim.SetEnv("QUORVANE_DRIVE_D", dir.path());
    // Something on the screen to come back to: colours and a cursor.
    DoorConsole& io = fixture.door->io;
    io.SetColor(10, 1);
    io.DoorWrite("Quorvane menu");
    io.DoorWriteLn("");
    // Gives the attribute 4 * 16 + 14 = 0x4E and, after eight characters, column 9 of row 2; the
    // tests look for both after the shell.
    io.SetColor(14, 4);
    io.DoorWrite("Choose: ");
  }
  // Alt+D is dealt with inside GetKey, which then goes on waiting, so it takes the x a second
  // later to end the call. If the door ends during the shell, no key is returned and the x is not
  // checked.
  int Drop() {
    fixture.sim.PressKey({0, host::scan::kAltD}, fixture.sim.now() + kSecond);
    fixture.sim.TypeKeys("x", fixture.sim.now() + 2 * kSecond);
    uint8_t key = 0;
    const int code = fixture.Run([&] { key = fixture.door->keyWait.GetKey(); });
    if (code == SysopSessionFixture::kReturned) {
      EXPECT_EQ(key, 'x');
    }
    return code;
  }

  // The order matters: inside is built from the path of dir, and as members are destroyed in
  // reverse, it is gone before dir is.
  TempDir dir;
  ScopedCurrentDirectory inside;
};

TEST_F(DropToDosTest, RunsTheCommandProcessorAndPutsBothScreensBack) {
  uint8_t before[4000];
  std::memcpy(before, fixture.Video(), 4000);
  std::string program;
  std::string duringRow1, duringRow2, duringStatus;
  uint8_t duringAttribute = 0;
  fixture.sim.SetEnv("COMSPEC", "/usr/local/bin/sysop-shell");
  // Runs in place of the command processor, so what it reads is the screen as it stands during the
  // shell. Returning true reports that the program could be started.
  fixture.sim.onRunProgram = [&](const char* name) {
    program = name;
    duringRow1 = fixture.Row(1);
    duringRow2 = fixture.Row(2);
    duringStatus = fixture.Row(25);
    duringAttribute = fixture.AttributeAt(1, 1);
    // 90 seconds are one full minute and a half, which the status row shows as 1.
    fixture.sim.ProgramRunsFor(90 * kSecond);
    return true;
  };
  EXPECT_EQ(Drop(), SysopSessionFixture::kReturned);
  EXPECT_EQ(program, "/usr/local/bin/sysop-shell");
  EXPECT_EQ(duringRow1.substr(0, 37), "Type EXIT to return to the door..... ");
  EXPECT_EQ(duringRow2, std::string(80, ' '));
  EXPECT_EQ(duringAttribute, 0x07);
  EXPECT_NE(duringStatus.find("Security Level:"), std::string::npos);
  // While the shell has the terminal the door must not draw on it, and the terminal is taken back
  // exactly once.
  EXPECT_EQ(fixture.sim.presentsWhileSuspended(), 0);
  EXPECT_EQ(fixture.sim.resumes(), 1);

  // Rows 1-23 painted again, the last two cells of row 23 aside; the status
  // rows were never part of it.
  for (int cell = 0; cell < 23 * 80 - 2; ++cell) {
    ASSERT_EQ(fixture.Video()[cell * 2], before[cell * 2]) << cell;
    ASSERT_EQ(fixture.Video()[cell * 2 + 1], before[cell * 2 + 1]) << cell;
  }
  EXPECT_EQ(fixture.door->console.WhereX(), 9);
  EXPECT_EQ(fixture.door->console.WhereY(), 2);
  EXPECT_EQ(fixture.door->console.TextAttribute(), 0x4E);
  // The minute and a half in DOS counted as time used.
  EXPECT_NE(fixture.Row(24).find("Time On  :   1"), std::string::npos) << fixture.Row(24);
}

TEST_F(DropToDosTest, TheKeptDriveAndDirectoryAreMadeCurrentAgain) {
  // COMSPEC is not set in this test, so the door falls back to /bin/sh. The callback then leaves
  // for the root directory, as a sysop might with a cd.
  fixture.sim.onRunProgram = [&](const char* name) {
    EXPECT_STREQ(name, "/bin/sh");
    std::filesystem::current_path("/");
    return true;
  };
  EXPECT_EQ(Drop(), SysopSessionFixture::kReturned);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir / "BBS/DOORS"));
}

TEST_F(DropToDosTest, AShellThatCannotStartJustBringsTheScreenBack) {
  // Taken with the status rows included, so the failed start may leave no trace in them either.
  const std::string before = fixture.Text();
  fixture.sim.onRunProgram = [](const char*) { return false; };
  EXPECT_EQ(Drop(), SysopSessionFixture::kReturned);
  EXPECT_EQ(fixture.Text(), before);
  EXPECT_EQ(fixture.door->console.TextAttribute(), 0x4E);
}

TEST_F(DropToDosTest, AKeptDirectoryThatIsGoneEndsTheProgramWithTheDosError) {
  fixture.sim.onRunProgram = [&](const char*) {
    // Steps out of BBS before removing it, so that the process itself still has a valid current
    // directory.
    std::filesystem::current_path(dir.path());
    std::filesystem::remove_all(dir / "BBS");
    return true;
  };
  // DOS error 3 is "path not found", and it becomes the exit code of the door.
  EXPECT_EQ(Drop(), 3);
  // EndSession ran: the status rows are blank.
  EXPECT_EQ(fixture.Row(24), std::string(80, ' '));
}

// The repaint of a saved screen on the local side.
class RepaintTest : public SysopKeysTest {
 protected:
  // The letters repeat every 26 cells and a row has 80, so each row starts two letters after the
  // one above and a shift by one row shows. The first 100 cells have attribute 0; from there on it
  // is the row number, 2 for cell 100 and 23 in row 23.
  RepaintTest() {
    for (int cell = 0; cell < 2000; ++cell) {
      saved[cell * 2] = static_cast<uint8_t>('A' + cell % 26);
      saved[cell * 2 + 1] = static_cast<uint8_t>(cell < 100 ? 0 : cell / 80 + 1);
    }
  }
  // The last two arguments are the foreground 3 and the background 1, together attribute 1 * 16 +
  // 3 = 0x13.
  void Repaint(int16_t column, int16_t row) {
    fixture.door->io.RepaintScreen(saved, column, row, 3, 1);
  }

  uint8_t saved[4000];
};

TEST_F(RepaintTest, WithAnsiTheCellsComeBackWithTheirColours) {
  // A colour that neither the saved cells nor the arguments contain, so a cell painted in the old
  // colour is noticed.
  fixture.door->console.SetTextAttribute(0x4F);
  Repaint(12, 7);
  for (int cell = 0; cell < 23 * 80 - 2; ++cell) {
    ASSERT_EQ(fixture.Video()[cell * 2], saved[cell * 2]) << cell;
    // Attribute 0 before the first other one is painted in the colour just set.
    const uint8_t attribute = cell < 100 ? 0x13 : saved[cell * 2 + 1];
    ASSERT_EQ(fixture.Video()[cell * 2 + 1], attribute) << cell;
  }
  EXPECT_EQ(fixture.CharacterAt(79, 23), ' ');
  EXPECT_EQ(fixture.CharacterAt(80, 23), ' ');
  EXPECT_EQ(fixture.door->console.WhereX(), 12);
  EXPECT_EQ(fixture.door->console.WhereY(), 7);
  // The last cell painted had attribute 23, which is 0x17, so the colour has to be set once more
  // after the cells.
  EXPECT_EQ(fixture.door->console.TextAttribute(), 0x13);
  EXPECT_NE(fixture.Row(25).find("Security Level:"), std::string::npos);
}

TEST_F(RepaintTest, WithoutAnsiOnlyTheCharactersComeBack) {
  fixture.door->session.ansiEnabled = false;
  fixture.door->console.SetTextAttribute(0x07);
  // Without ANSI the position and the colours passed here have no effect: the text keeps 0x07, and
  // the cursor stops after 22 full rows and 78 characters, in column 79 of row 23.
  Repaint(12, 7);
  for (int cell = 0; cell < 23 * 80 - 2; ++cell) {
    ASSERT_EQ(fixture.Video()[cell * 2], saved[cell * 2]) << cell;
    ASSERT_EQ(fixture.Video()[cell * 2 + 1], 0x07) << cell;
  }
  // The cursor stays behind the repainted text.
  EXPECT_EQ(fixture.door->console.WhereX(), 79);
  EXPECT_EQ(fixture.door->console.WhereY(), 23);
}

TEST_F(RepaintTest, AControlByteInTheSavedScreenActsAsOne) {
  // A form feed as the last cell of row 22: the window is cleared there and
  // row 23 comes out on row 1.
  saved[(21 * 80 + 79) * 2] = 0x0C;
  Repaint(1, 1);
  std::string row23;
  for (int x = 0; x < 78; ++x) row23.push_back(static_cast<char>(saved[(22 * 80 + x) * 2]));
  EXPECT_EQ(fixture.Row(1).substr(0, 78), row23);
  EXPECT_EQ(fixture.Row(2), std::string(80, ' '));
}

TEST_F(RepaintTest, ASavedScreenOfEveryByteValueLeavesTheStatusRowsAlone) {
  for (int cell = 0; cell < 2000; ++cell) {
    // 7 and 13 are odd, so the products run through all 256 byte values before they repeat,
    // control characters such as line feed and backspace among them.
    saved[cell * 2] = static_cast<uint8_t>(cell * 7);
    saved[cell * 2 + 1] = static_cast<uint8_t>(cell * 13);
  }
  const std::string status24 = fixture.Row(24);
  for (const bool ansi : {true, false}) {
    fixture.door->session.ansiEnabled = ansi;
    Repaint(40, 12);
    EXPECT_EQ(fixture.Row(24), status24);
    // Scrolling and clearing stay within rows 1 to 23 only as long as the window keeps these
    // limits.
    EXPECT_EQ(fixture.door->console.WindowTop(), 1);
    EXPECT_EQ(fixture.door->console.WindowBottom(), 23);
  }
}

}  // namespace
}  // namespace quorvane
