// The language menu on its own: a door in a local session at a given security
// level, a QUORVANE.MNU in the current directory and keys typed by the caller.

#include <gtest/gtest.h>

#include <string>

#include "halt/program_halt.h"
#include "selector/door_record.h"
#include "selector/language_menu.h"
#include "support/door_fixture.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

constexpr int64_t kSecond = host::SimulatedHost::kSecond;

// One fixture serves a whole test, and table tests call SetUp() again for each row. That renews
// the log, the window and the session start, but the virtual clock runs on and the door record
// keeps its language number.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("NWORK/CALLERS.LOG", "");
    records.callersLogPath = ShortString(dir / "NWORK/CALLERS.LOG");
    f.door.console.SetWindow(1, 1, 80, 23);
    f.door.session.sessionStart = {10, 0, 0};
  }
  // Runs the menu until it returns; the exit code when it ends the program.
  int Show(const std::string& menu, const std::string& keys, int16_t level = 0) {
    // The menu is written into the temporary directory, which must stay the current one while the
    // menu runs, because the menu file is looked up by its bare name.
    dir.Write("QUORVANE.MNU", menu);
    f.door.session.securityLevel = level;
    // These keys are there as soon as the menu asks. A test that needs keys at certain moments
    // schedules them before calling Show and passes an empty string here.
    f.sim.TypeKeys(keys, f.sim.now());
    testing::ScopedCurrentDirectory inside(dir.path());
    LanguageMenu languageMenu(f.door.pc, f.door.session, f.door.io, f.door.keyWait, records);
    // A result of -1 means that the menu returned normally; 1 is the exit code of a menu file
    // error.
    return f.ExitCodeOf([&] { languageMenu.ShowLanguageMenu(); });
  }
  // The screen rows at virtual time `at`, captured while the door waits.
  void CaptureAt(int64_t at, std::string& into) {
    // The string is captured by reference and filled only while a later Show lets virtual time
    // pass, so it must outlive that run.
    f.sim.At(at, [this, &into] { into = Screen(); });
  }
  int16_t language() const { return records.doorRecord.languageNumber(); }
  std::string Screen() const {
    return testing::RowsAsText([this](int row) { return f.Row(row); }, 23);
  }

  testing::TempDir dir;
  testing::DoorFixture f;
  // Built from parts of f.door, so it has to be declared after f: members are initialised in the
  // order of their declaration.
  DoorRecordFiles records{f.door.pc, f.door.args, f.door.sharedFiles, f.door.io, f.door.startup};
};

// Names carry their own number, so Lang21 is the entry that choice 21 selects.
std::string Entries(int count, const char* level = "0") {
  std::string menu;
  for (int i = 1; i <= count; ++i) menu += "Lang" + std::to_string(i) + "," + level + "\r\n";
  return menu;
}

TEST_F(MenuTest, TitleEntriesAndColours) {
  EXPECT_EQ(Show("English,0\r\nDeutsch,0\r\n", "2\r"), -1);
  // The literal is split because a hex escape takes every hex digit that follows: "\xE15" would be
  // one escape, not the byte E1h and a 5.
  EXPECT_EQ(f.Line(1).substr(0, 15),
            " Quorvane 1.0\xE1"
            "5");
  EXPECT_EQ(f.AttrAt(2, 1), 0x09);
  EXPECT_EQ(f.AttrAt(16, 1), 0x0F);  // the notice, in white
  EXPECT_EQ(f.Line(2), "");
  EXPECT_EQ(f.Line(3), " 1. English");
  EXPECT_EQ(f.Line(4), " 2. Deutsch");
  EXPECT_EQ(f.AttrAt(2, 3), 0x09);  // number in light blue
  EXPECT_EQ(f.AttrAt(5, 3), 0x0F);  // name in white
  EXPECT_EQ(f.Line(5), "");
  // This row was drawn before the choice was stored, so it names no language although the record
  // holds 2 afterwards.
  EXPECT_EQ(f.Line(6), "You are currently using:");
  EXPECT_EQ(f.Line(7), "Choose Language (<ENTER> to quit): 2");
  EXPECT_EQ(language(), 2);
}

TEST_F(MenuTest, SecurityLevels) {
  // The name ends at the first comma and the level starts after the last: "Eng,lish,3,9" is Eng at
  // level 9, refused at 8. Levels are read as 32-bit numbers, so $FFFFFFFF is -1, and are then
  // clamped to 16 bits: 65536 becomes 32767, where its low 16 bits alone would give 0 and admit
  // level 0.
  const struct {
    const char* menu;
    int16_t level;
    const char* listed;
  } cases[] = {
      {"English,10\r\n", 10, " 1. English"},
      {"English,10\r\n", 9, " 1. Not Available."},
      {"English,$0A\r\n", 10, " 1. English"},
      {"English,+10\r\n", 10, " 1. English"},
      {"English,-5\r\n", -5, " 1. English"},
      {"English,-5\r\n", -6, " 1. Not Available."},
      {"English,   7\r\n", 7, " 1. English"},
      {"Eng,lish,3,9\r\n", 8, " 1. Not Available."},
      {"Eng,lish,3,9\r\n", 9, " 1. Eng"},
      // Beyond 16 bits the level clamps: a locked entry never opens to everyone.
      {"English,$FFFF\r\n", 32766, " 1. Not Available."},
      {"English,65536\r\n", 0, " 1. Not Available."},
      {"English,99999\r\n", 32767, " 1. English"},
      {"English,-99999\r\n", -32768, " 1. English"},
      {"English,$FFFFFFFF\r\n", -1, " 1. English"},
  };
  for (const auto& c : cases) {
    SetUp();
    // A bare Enter counts as choice 0 and leaves the menu, so the listed rows stay on the screen
    // to be checked.
    Show(c.menu, "\r", c.level);
    EXPECT_EQ(f.Line(3), c.listed) << c.menu << " at level " << c.level;
  }
}

TEST_F(MenuTest, NameRules) {
  const struct {
    const char* menu;
    const char* row3;
    const char* row4;
  } cases[] = {
      {"English ,1\r\n", " 1. English", ""},  // blank before the comma stays (not visible)
      {",0\r\n", " 1.", ""},                  // empty name
      {"A,0\r\nB\r\n", " 1. A", " 2. B"},     // B takes the level of A
      {"A,0\r\n\r\n   \r\nB,0\r\n", " 1. A", " 2. B"},  // blank lines take no number
      {"A,0   \r\n", " 1. A", ""},                      // trailing blanks removed
  };
  for (const auto& c : cases) {
    SetUp();
    // Level 1 is enough for each entry in the table, so a difference in a row comes from the name
    // rules and not from a refused entry.
    Show(c.menu, "\r", 1);
    EXPECT_EQ(f.Line(3), c.row3) << c.menu;
    EXPECT_EQ(f.Line(4), c.row4) << c.menu;
  }
}

TEST_F(MenuTest, LineWithoutCommaTakesEarlierLevel) {
  // B inherits level 5 from A and is refused at 4. With a default of 0 it would have been listed.
  Show("A,5\r\nB\r\n", "\r", 4);
  EXPECT_EQ(f.Line(4), " 2. Not Available.");
}

TEST_F(MenuTest, BadLevelsEndTheProgram) {
  // A missing comma is an error only while no earlier line has given a level. The last value does
  // not fit in 32 bits and is rejected, unlike 99999, which is clamped.
  for (const char* menu : {"English\r\n", "English,ten\r\n", "English,10 x\r\n", "English,\r\n",
                           "A,1\r\nB,$\r\n", "A,99999999999\r\n"}) {
    SetUp();
    // No keys are needed: the program ends while the menu is still being listed, before it asks
    // for anything.
    EXPECT_EQ(Show(menu, ""), 1) << menu;
    EXPECT_TRUE(Screen().find("Error in QUORVANE.MNU!") != std::string::npos) << menu;
  }
  // Entries before the bad line stay on the screen, the message in light red.
  SetUp();
  Show("Good,0\r\nBad\r\nx,y\r\n", "");
  EXPECT_EQ(f.Line(3), " 1. Good");
  EXPECT_EQ(f.Line(4), " 2. Bad");
  EXPECT_EQ(f.Line(5), "Error in QUORVANE.MNU!");
  EXPECT_EQ(f.AttrAt(1, 5), 0x0C);
}

TEST_F(MenuTest, RejectedChoicesShowTheMenuAgain) {
  std::string afterInvalid, afterSecurity;
  CaptureAt(10 * kSecond, afterInvalid);
  CaptureAt(20 * kSecond, afterSecurity);
  // Each rejection needs two inputs: the choice, then a key for "Press any key". The captures at
  // 10 and 20 seconds fall between the two, while the message is still up. Choice 3 is past the
  // two entries, choice 2 needs level 50 against the caller's 0, and choice 1 ends the menu.
  f.sim.TypeKeys("3\r", 5 * kSecond);
  f.sim.TypeKeys("x", 15 * kSecond);
  f.sim.TypeKeys("2\r", 16 * kSecond);
  f.sim.TypeKeys("x", 25 * kSecond);
  f.sim.TypeKeys("1\r", 26 * kSecond);
  EXPECT_EQ(Show("English,0\r\nSecret,50\r\n", ""), -1);
  EXPECT_NE(afterInvalid.find("Invalid Input!\nPress any key to continue....."), std::string::npos)
      << afterInvalid;
  EXPECT_NE(afterSecurity.find("Sorry, your security level is too low for this language.\n"
                               "Press any key to continue....."),
            std::string::npos)
      << afterSecurity;
  EXPECT_EQ(language(), 1);
}

TEST_F(MenuTest, NegativeChoiceIsInvalid) {
  std::string screen;
  CaptureAt(10 * kSecond, screen);
  f.sim.TypeKeys("-1\r", 5 * kSecond);
  // The x answers "Press any key", and the Enter after it is an empty choice that leaves the menu
  // shown again.
  f.sim.TypeKeys("x\r", 11 * kSecond);
  Show("English,0\r\n", "");
  EXPECT_NE(screen.find("Invalid Input!"), std::string::npos) << screen;
}

TEST_F(MenuTest, TextThatIsNoNumberIsInvalidAndTheMenuComesBack) {
  // 65537 would be entry 1 by its low 16 bits.
  for (const char* typed : {"2x\r", "abc\r", "65537\r"}) {
    SetUp();
    const int64_t start = f.sim.now();  // one fixture for all: its clock goes on
    std::string screen;
    CaptureAt(start + 10 * kSecond, screen);
    // Times are relative to start because the clock has already moved on in the second and third
    // rounds; a fixed 5 seconds would lie in the past.
    f.sim.TypeKeys(typed, start + 5 * kSecond);
    f.sim.TypeKeys("x", start + 11 * kSecond);
    f.sim.TypeKeys("2\r", start + 12 * kSecond);
    EXPECT_EQ(Show("English,0\r\nDeutsch,0\r\n", ""), -1) << typed;
    EXPECT_NE(screen.find("Invalid Input!\nPress any key to continue....."), std::string::npos)
        << typed << screen;
    EXPECT_EQ(language(), 2) << typed;
  }
}

TEST_F(MenuTest, ChoiceZeroLeavesTheRecord) {
  // With 2 already in the record, the menu can name Deutsch as the current language, and leaving
  // with Enter must not overwrite it with 0.
  records.doorRecord.setLanguageNumber(2);
  EXPECT_EQ(Show("English,0\r\nDeutsch,0\r\n", "\r"), -1);
  EXPECT_EQ(language(), 2);
  EXPECT_EQ(f.Line(6), "You are currently using: Deutsch");
}

TEST_F(MenuTest, EmptyMenuAcceptsOnlyZero) {
  std::string screen;
  CaptureAt(10 * kSecond, screen);
  // With no entries even 1 is out of range. The x then dismisses the message and Enter leaves.
  f.sim.TypeKeys("1\r", 5 * kSecond);
  f.sim.TypeKeys("x\r", 11 * kSecond);
  Show("", "");
  EXPECT_NE(screen.find("Invalid Input!"), std::string::npos) << screen;
}

TEST_F(MenuTest, PagingEveryTwentyEntries) {
  std::string atPrompt, afterPrompt;
  CaptureAt(5 * kSecond, atPrompt);
  // The first Enter answers the paging prompt, the second, at 8 seconds, leaves the menu at the
  // language prompt.
  f.sim.TypeKeys("\r", 6 * kSecond);
  CaptureAt(7 * kSecond, afterPrompt);
  f.sim.TypeKeys("\r", 8 * kSecond);
  Show(Entries(20), "");
  // The prompt follows the 20th entry even when it is the last one...
  EXPECT_NE(atPrompt.find("20. Lang20\n<S>top, <N>onstop, <ENTER> for more?\n"), std::string::npos)
      << atPrompt;
  // ...and is erased, the next line written where it stood.
  EXPECT_EQ(afterPrompt.find("<S>top"), std::string::npos) << afterPrompt;
  EXPECT_NE(afterPrompt.find("20. Lang20\n\nYou are currently using:"), std::string::npos)
      << afterPrompt;
}

TEST_F(MenuTest, StopAtFirstPromptListsTwentyOnly) {
  std::string screen;
  f.sim.TypeKeys("s", 5 * kSecond);  // small s works like S
  f.sim.TypeKeys("21\r", 6 * kSecond);
  CaptureAt(7 * kSecond, screen);
  f.sim.TypeKeys("x\r", 8 * kSecond);
  // Entry 30 is in the file, but the listing stopped at 20, so the current language has no name to
  // show. Choice 21 is invalid for the same reason.
  records.doorRecord.setLanguageNumber(30);
  Show(Entries(45), "");
  EXPECT_EQ(screen.find("21. Lang21"), std::string::npos);
  EXPECT_NE(screen.find("Invalid Input!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("You are currently using:\n"), std::string::npos) << screen;
}

TEST_F(MenuTest, NonStopAndIgnoredKeys) {
  std::string screen;
  // N also suppresses the prompt that would otherwise follow entry 40, so all 45 entries are
  // listed and can be chosen.
  f.sim.TypeKeys("qz9N", 5 * kSecond);  // ignored keys print nothing
  CaptureAt(6 * kSecond, screen);
  f.sim.TypeKeys("45\r", 7 * kSecond);
  Show(Entries(45), "");
  EXPECT_EQ(screen.find("<S>top"), std::string::npos) << screen;
  EXPECT_NE(screen.find("45. Lang45"), std::string::npos) << screen;
  EXPECT_EQ(language(), 45);
}

TEST_F(MenuTest, MissingMenuFile) {
  // Show is not used here because it would create the menu file.
  testing::ScopedCurrentDirectory inside(dir.path());
  LanguageMenu menu(f.door.pc, f.door.session, f.door.io, f.door.keyWait, records);
  EXPECT_EQ(f.ExitCodeOf([&] { menu.ShowLanguageMenu(); }), 1);
  EXPECT_NE(Screen().find("File Not Found - QUORVANE.MNU"), std::string::npos);
}

TEST_F(MenuTest, HostileMenuFiles) {
  std::string longLine(300, 'x');
  longLine += ",0";  // the comma is past byte 255, so the line has none
  // Length 8 takes the seven characters and the literal's own terminator, so two zero bytes stand
  // before the B. Without a length the string would stop at the first zero.
  std::string controls = std::string("A\x01\x07\x1B[2J", 8) + std::string(1, '\0') + "B,0\r\n";
  // The line of 250 letters keeps its comma within the first 255 bytes and is accepted. Byte 1Ah
  // ends the text as in DOS, a lone line feed ends a line, and the last line needs no ending. A
  // null row3 means that only the exit code is checked.
  const struct {
    std::string menu;
    int exitCode;
    const char* row3;
  } cases[] = {
      {longLine + "\r\n", 1, nullptr},
      {std::string(250, 'y') + ",0\r\nNext,0\r\n", -1, nullptr},
      {controls, -1, nullptr},
      {"NoEnd,0", -1, " 1. NoEnd"},
      {"Before,0\r\n\x1A"
       "After,0\r\n",
       -1, " 1. Before"},
      {"Unix,0\nLines,0\n", -1, " 1. Unix"},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Show(c.menu, "\r"), c.exitCode) << c.menu.substr(0, 20);
    if (c.row3) {
      EXPECT_EQ(f.Line(3), c.row3);
    }
  }
  SetUp();
  Show(
      "Before,0\r\n\x1A"
      "After,0\r\n",
      "\r");
  EXPECT_EQ(Screen().find("After"), std::string::npos);
  SetUp();
  Show("Unix,0\nLines,0\n", "\r");
  EXPECT_EQ(f.Line(4), " 2. Lines");
}

TEST_F(MenuTest, TenThousandEntriesListAtMostOneHundred) {
  f.sim.TypeKeys("N", 5 * kSecond);
  // 100 is the highest number on offer: the listing stops there although the file goes on, and N
  // has already done away with the paging prompts.
  f.sim.TypeKeys("100\r", 6 * kSecond);
  EXPECT_EQ(Show(Entries(10000), ""), -1);
  EXPECT_EQ(language(), 100);
  EXPECT_NE(Screen().find("100. Lang100"), std::string::npos);
  EXPECT_EQ(Screen().find("101."), std::string::npos);
}

}  // namespace
}  // namespace quorvane
