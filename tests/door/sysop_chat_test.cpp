/*
 * Runs the sysop's chat in a simulated local session and compares the screen cell by cell. The
 * chat tests queue keys and snapshots one simulated second apart; nothing takes effect until
 * EndAndRun starts the wait for a key, and the F10 queued by the constructor then opens the chat
 * inside that wait. Snapshots are filled during the run, so a test reads them only afterwards. The
 * remaining tests call single chat routines directly: the ANSI check, the timed wait for a remote
 * byte and the word wrap.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/chat_text.h"
#include "support/sysop_session_fixture.h"

namespace quorvane {
namespace {

using testing::Letters;
using testing::Padded;

using testing::SysopSessionFixture;
constexpr int64_t kSecond = SysopSessionFixture::kSecond;

// The local screen at one moment of a scripted session.
struct Snapshot {
  // 80 by 25 cells of two bytes, the character first and its colour second. Rows and columns count
  // from 1, so column 6 of row 2 is at (80 + 5) * 2 = 170.
  uint8_t video[4000] = {};
  int column = 0;
  int row = 0;
  uint8_t attribute = 0;

  std::string Row(int r) const {
    std::string text;
    for (int c = 1; c <= 80; ++c)
      text.push_back(static_cast<char>(video[((r - 1) * 80 + c - 1) * 2]));
    return text;
  }
  uint8_t AttributeAt(int c, int r) const { return video[((r - 1) * 80 + c - 1) * 2 + 1]; }
};

// A local session waiting in GetKey; the sysop presses F10 and types. Runs
// with ANSI on and off: the local screen is the same either way.
class LocalChatTest : public ::testing::TestWithParam<bool> {
 protected:
  // Leaves two coloured lines as the state to come back to: the cursor ends in column 9 of row 2,
  // behind the eight characters of the prompt, and the colour is 14 on 4, which is 0x4E.
  LocalChatTest() {
    fixture.Start();
    fixture.door->session.ansiEnabled = GetParam();
    DoorConsole& io = fixture.door->io;
    io.SetColor(10, 1);
    io.DoorWrite("Before the chat");
    io.DoorWriteLn("");
    io.SetColor(14, 4);
    io.DoorWrite("Choose: ");
    std::memcpy(before, fixture.Video(), 4000);
    beforeAttribute = fixture.door->console.TextAttribute();
    Extended(host::scan::kF10);
  }

  // Each queued step moves the script clock on by a second, so the steps take effect in the order
  // the test calls them.
  void Keys(std::string_view keys) {
    fixture.sim.TypeKeys(keys, at);
    at += kSecond;
  }
  void Extended(uint8_t scan) {
    fixture.sim.PressExtended(scan, at);
    at += kSecond;
  }
  // The copy has to be made inside the running session, as the chat is gone once EndAndRun
  // returns. The snapshot is held by reference and must outlive the run.
  void Snap(Snapshot& snapshot) {
    fixture.sim.At(at, [this, &snapshot] {
      std::memcpy(snapshot.video, fixture.Video(), 4000);
      snapshot.column = fixture.door->console.WhereX();
      snapshot.row = fixture.door->console.WhereY();
      snapshot.attribute = fixture.door->console.TextAttribute();
    });
    at += kSecond;
  }
  // ESC ends the chat; the next key ends the wait GetKey was in.
  void EndAndRun() {
    Keys("\x1B");
    Keys("q");
    uint8_t key = 0;
    ASSERT_EQ(fixture.Run([&] { key = fixture.door->keyWait.GetKey(); }),
              SysopSessionFixture::kReturned);
    EXPECT_EQ(key, 'q');
    EXPECT_FALSE(fixture.door->session.chatActive);
  }

  SysopSessionFixture fixture;
  // Initialised before the constructor body, which already queues F10 with it.
  int64_t at = kSecond;
  uint8_t before[4000];
  uint8_t beforeAttribute = 0;
};

TEST_P(LocalChatTest, SplitScreenLayoutAndTheSysopsHalf) {
  Snapshot opened, typed;
  Snap(opened);
  Keys("Hello");
  Snap(typed);
  EndAndRun();

  std::string divider(80, '\xCD');
  // Thirteen characters from offset 32 fill columns 33 to 45. The brackets at both ends keep the
  // colour of the line, so only columns 34 to 44 have the colour of the words.
  divider.replace(32, 13, "[ Chat Mode ]");
  EXPECT_EQ(opened.Row(11), divider);
  for (int column = 1; column <= 80; ++column) {
    const bool words = column >= 34 && column <= 44;
    ASSERT_EQ(opened.AttributeAt(column, 11), words ? 0x0A : 0x0E) << column;
  }
  // Both halves open empty. Rows 24 and 25 are left out because the status rows stay in place
  // during the chat.
  for (int row = 1; row <= 23; ++row) {
    if (row != 11) {
      EXPECT_EQ(opened.Row(row), std::string(80, ' ')) << row;
    }
  }
  EXPECT_EQ(opened.column, 1);
  EXPECT_EQ(opened.row, 1);
  EXPECT_NE(opened.Row(25).find("Security Level:"), std::string::npos);

  EXPECT_EQ(typed.Row(1), Padded("Hello"));
  EXPECT_EQ(typed.AttributeAt(1, 1), 0x0F);
  EXPECT_EQ(typed.column, 6);
}

TEST_P(LocalChatTest, EndingPutsTheScreenFromBeforeBack) {
  Keys("Some words");
  EndAndRun();
  // The last two cells of row 23 are not part of the repaint and are not compared.
  for (int cell = 0; cell < 23 * 80 - 2; ++cell) {
    ASSERT_EQ(fixture.Video()[cell * 2], before[cell * 2]) << cell;
    // Without ANSI the characters come back in the colour from before the chat.
    const uint8_t attribute = GetParam() ? before[cell * 2 + 1] : beforeAttribute;
    ASSERT_EQ(fixture.Video()[cell * 2 + 1], attribute) << cell;
  }
  EXPECT_EQ(fixture.door->console.TextAttribute(), beforeAttribute);
  // Without ANSI the repaint does not put the cursor back, so its place is checked only here.
  if (GetParam()) {
    EXPECT_EQ(fixture.door->console.WhereX(), 9);
    EXPECT_EQ(fixture.door->console.WhereY(), 2);
  }
}

TEST_P(LocalChatTest, WordWrapMovesTheLastWordToTheNextRow) {
  // Columns 1-11 letters, a blank in column 12, a 67-letter word to column 79.
  const std::string head = Letters(11, 'A');
  const std::string word = Letters(67);
  Snapshot wrapped;
  Keys(head + " " + word + "Z!");
  Snap(wrapped);
  EndAndRun();
  // Z is the 80th character. The 67 letters are taken off row 1 again and written to columns 1 to
  // 67 of row 2, and Z follows in column 68.
  EXPECT_EQ(wrapped.Row(1), Padded(head));
  EXPECT_EQ(wrapped.Row(2), Padded(word + "Z!"));
  EXPECT_EQ(wrapped.column, 70);  // '!' went to column 69
  EXPECT_EQ(wrapped.row, 2);
}

TEST_P(LocalChatTest, ARowWithoutABlankBreaksBeforeTheNewLetter) {
  Snapshot wrapped;
  // With no blank to split at, the 79 letters stay where they are and only Z moves down.
  Keys(Letters(79) + "Z!");
  Snap(wrapped);
  EndAndRun();
  EXPECT_EQ(wrapped.Row(1), Padded(Letters(79)));
  EXPECT_EQ(wrapped.Row(2), Padded("Z!"));
  EXPECT_EQ(wrapped.column, 3);
}

TEST_P(LocalChatTest, ABlankAsThe79thCharacterStartsTheNextRowUnwritten) {
  Snapshot wrapped;
  Keys(Letters(78) + " x");
  Snap(wrapped);
  EndAndRun();
  EXPECT_EQ(wrapped.Row(1), Padded(Letters(78)));
  EXPECT_EQ(wrapped.Row(2), Padded("x"));
}

TEST_P(LocalChatTest, ReturnOnRowTenClearsTheHalfKeepingItsLastFourRows) {
  std::string lines;
  for (int row = 1; row <= 10; ++row) lines += "line " + std::to_string(row) + "\r";
  Snapshot cleared;
  Keys(lines + "next");
  Snap(cleared);
  EndAndRun();
  EXPECT_EQ(cleared.Row(1), Padded("line 7"));
  EXPECT_EQ(cleared.Row(4), Padded("line 10"));
  EXPECT_EQ(cleared.Row(5), Padded("next"));
  for (int row = 6; row <= 10; ++row) EXPECT_EQ(cleared.Row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(cleared.AttributeAt(1, 1), 0x0F);
  EXPECT_EQ(cleared.AttributeAt(1, 5), 0x0F);
  EXPECT_EQ(cleared.Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(cleared.column, 5);
  EXPECT_EQ(cleared.row, 5);
}

TEST_P(LocalChatTest, BackspaceFormFeedAndHotKeysInTheChat) {
  Snapshot typed, help;
  // The literal is split because a hex escape takes in all hex digits that follow it: the c after
  // 0C would become part of the number. The first backspace comes at column 1, where there is
  // nothing to delete.
  Keys(
      "\x08"
      "ab\x0C"
      "c\x08"
      "d");
  Snap(typed);
  Extended(host::scan::kF10);  // no second chat
  Extended(host::scan::kHome);
  Extended(host::scan::kF7);
  Keys("e");
  Snap(help);
  EndAndRun();
  EXPECT_EQ(typed.Row(1), Padded("abd"));
  EXPECT_EQ(typed.column, 4);
  EXPECT_EQ(help.Row(1), Padded("abde"));
  EXPECT_EQ(help.Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_NE(help.Row(24).find("[F6] Take 5 Minutes"), std::string::npos);
  EXPECT_EQ(fixture.door->session.minutesAllowed, 65);
}

TEST_P(LocalChatTest, TheShellFromInsideTheChatComesBackToIt) {
  fixture.sim.onRunProgram = [](const char*) { return true; };
  Snapshot back;
  Keys("one");
  Extended(host::scan::kAltD);
  Keys("two");
  Snap(back);
  EndAndRun();
  EXPECT_EQ(fixture.sim.resumes(), 1);
  // The second word goes on in column 4 in the chat's own colour, so text, cursor and colour all
  // outlast the shell.
  EXPECT_EQ(back.Row(1), Padded("onetwo"));
  EXPECT_EQ(back.AttributeAt(4, 1), 0x0F);
  EXPECT_EQ(back.Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(back.row, 1);
  EXPECT_EQ(back.column, 7);
}

INSTANTIATE_TEST_SUITE_P(Ansi, LocalChatTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AnsiOn" : "AnsiOff"; });

// The pieces that do not need a caller.
class ChatPiecesTest : public ::testing::Test {
 protected:
  ChatPiecesTest() { fixture.Start(); }
  SysopSessionFixture fixture;
};

TEST_F(ChatPiecesTest, ALocalSessionTakesAnsiWithoutAProbe) {
  const std::string screen = fixture.Text();
  EXPECT_TRUE(fixture.door->chat.DetectAnsi());
  EXPECT_EQ(fixture.Text(), screen);
  EXPECT_EQ(fixture.sim.now(), 0);
}

TEST_F(ChatPiecesTest, WaitRemoteByteCountsEighteenTicksASecond) {
  for (const uint16_t seconds : {1, 3, 6}) {
    const int64_t start = fixture.sim.now();
    int16_t result = 0;
    fixture.Run([&] { result = fixture.door->chat.WaitRemoteByte(seconds); });
    EXPECT_EQ(result, -1);
    // 18 tick changes of a clock that ticks 18.2 times a second.
    const double waited = double(fixture.sim.now() - start) / kSecond;
    // The first tick change can come almost at once, so one tick of play is allowed: for one
    // second the wait lies between 17 / 18.2 = 0.934 and 18 / 18.2 = 0.989.
    EXPECT_GT(waited, (18.0 * seconds - 1) / 18.2) << seconds;
    EXPECT_LE(waited, 18.0 * seconds / 18.2 + 0.001) << seconds;
  }
}

TEST_F(ChatPiecesTest, WaitRemoteByteGivesTheRingsNextByte) {
  SerialPort& port = fixture.door->serial.port();
  // Stores the byte at the tail and moves the tail on, as a received byte would. 0xE1 must come
  // back as 225; read as a signed byte it would be negative, like the -1 for no byte.
  port.rxRing[port.rxTail] = 0xE1;
  port.rxTail = static_cast<uint16_t>(port.rxTail + 1);
  EXPECT_EQ(fixture.door->chat.WaitRemoteByte(3), 0xE1);
  EXPECT_EQ(fixture.sim.now(), 0);
}

TEST_F(ChatPiecesTest, WrapLastWordSplitsAtTheLastBlank) {
  struct Case {
    std::string line;
    char c;
    std::string lineAfter;
    std::string carry;
  };
  // The line is cut at its last blank, and the rest plus the new character is the carry: "three"
  // and X give "threeX". With no blank only the new character is carried, and a typed blank
  // carries nothing.
  const Case cases[] = {
      {"one two three", 'X', "one two", "threeX"},
      {"ends with blank ", 'X', "ends with blank", "X"},
      {"nospace", 'X', "nospace", "X"},
      {"a blank typed", ' ', "a blank typed", ""},
      {" leading", 'X', "", "leadingX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ShortString line(c.line);
    // An old value, so that a carry merely appended to would show.
    ShortString carry("stale");
    fixture.door->chat.WrapLastWord(line, carry, static_cast<uint8_t>(c.c));
    EXPECT_EQ(line.str(), c.lineAfter);
    EXPECT_EQ(carry.str(), c.carry);
  }
}

}  // namespace
}  // namespace quorvane
