/*
 * Feeds bytes to the local ANSI renderer and checks the characters, cursor and attribute that
 * result on a simulated screen. A table covers single sequences, and separate tests cover input
 * split over calls, bytes that break off a sequence, and parameters too long to keep. The
 * fixture's SetUp puts the window and colour back but leaves the parser as it was, so the order of
 * renders within one test matters. The run test draws the same text through two separate fixtures,
 * in pieces and byte by byte, and compares their video memory and cursors.
 */
#include "door/local_ansi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/door_console.h"
#include "support/door_fixture.h"

namespace quorvane {
namespace {

// Each case starts from a clear window with attribute 07h and the cursor at
// (startColumn, startRow), renders `input` (with "~" standing for ESC), and
// checks the cursor and attribute afterwards.
struct AnsiCase {
  const char* name;
  int startColumn, startRow;
  // The low three bits are the foreground, bit 3 is bright, bits 4 to 6 are the background and bit
  // 7 is blink. Blinking bright red on black is 80h + 08h + 04h = 8Ch.
  uint8_t startAttribute;
  const char* input;
  int column, row;
  uint8_t attribute;
};

// The text ends at its first NUL, so a 00h byte cannot be passed this way and its test calls
// RenderLocalChar directly. A real tilde cannot be passed either.
std::string WithEscapes(const char* text) {
  std::string bytes(text);
  for (char& c : bytes)
    if (c == '~') c = 0x1B;
  return bytes;
}

class LocalAnsiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console().SetWindow(1, 1, 80, 23);
    console().SetTextAttribute(0x07);
    console().ClearWindow();
  }
  LocalConsole& console() { return f.door.console; }
  LocalAnsi& ansi() { return f.door.ansi; }
  void Render(const char* text) { ansi().RenderLocal(ShortString(WithEscapes(text))); }
  testing::DoorFixture f;
};

// A move that would leave the window is dropped whole, not clamped: 5 left from column 3 stays at
// 3, and row 24 is refused because the window ends at row 23. A row given without a column goes to
// column 1, but a row followed by an empty column does not move.
TEST_F(LocalAnsiTest, SequencesTable) {
  const AnsiCase cases[] = {
      {"bright yellow", 1, 1, 0x07, "~[0;1;33;40m", 1, 1, 0x0E},
      {"blink bright red", 1, 1, 0x07, "~[0;5;1;31;40m", 1, 1, 0x8C},
      {"colour keeps bright", 1, 1, 0x0F, "~[31m", 1, 1, 0x0C},
      {"background keeps blink", 1, 1, 0x87, "~[44m", 1, 1, 0x97},
      {"empty parameter resets", 1, 1, 0x07, "~[1;m", 1, 1, 0x07},
      {"unknown attribute ignored", 1, 1, 0x07, "~[7;22m", 1, 1, 0x07},
      {"row and column", 1, 1, 0x07, "~[10;5H", 5, 10, 0x07},
      {"row only", 3, 3, 0x07, "~[10H", 1, 10, 0x07},
      {"f like H", 3, 3, 0x07, "~[4;7f", 7, 4, 0x07},
      {"row with empty column stays", 3, 3, 0x07, "~[10;H", 3, 3, 0x07},
      {"row 0 is outside", 3, 3, 0x07, "~[0;0H", 3, 3, 0x07},
      {"row past window stays", 3, 3, 0x07, "~[24;1H", 3, 3, 0x07},
      {"home", 9, 9, 0x07, "~[H", 1, 1, 0x07},
      {"up on row 1", 5, 1, 0x07, "~[A", 5, 1, 0x07},
      {"up", 5, 4, 0x07, "~[A", 5, 3, 0x07},
      {"down n", 5, 4, 0x07, "~[3B", 5, 7, 0x07},
      {"right n", 5, 4, 0x07, "~[3C", 8, 4, 0x07},
      {"left past edge stays", 3, 4, 0x07, "~[5D", 3, 4, 0x07},
      {"left", 5, 4, 0x07, "~[D", 4, 4, 0x07},
      {"zero moves nothing", 5, 4, 0x07, "~[0A", 5, 4, 0x07},
      {"J and m without parameters dropped", 5, 4, 0x0E, "~[J~[m", 5, 4, 0x0E},
      {"clear homes", 5, 4, 0x07, "~[2J", 1, 1, 0x07},
      {"other J does nothing", 5, 4, 0x07, "~[1J", 5, 4, 0x07},
      {"restore before save homes", 5, 4, 0x07, "~[u", 1, 1, 0x07},
      {"save then restore", 5, 4, 0x07, "~[s~[10;10H~[u", 5, 4, 0x07},
      {"tab at column 1", 1, 2, 0x07, "\t", 9, 2, 0x07},
      {"tab at column 8", 8, 2, 0x07, "\t", 9, 2, 0x07},
      {"tab at column 9", 9, 2, 0x07, "\t", 17, 2, 0x07},
      {"backspace at column 1", 1, 2, 0x07, "\b", 1, 2, 0x07},
      {"backspace", 10, 2, 0x07, "\b", 9, 2, 0x07},
      {"delete like backspace", 10, 2, 0x07, "\x7f", 9, 2, 0x07},
      {"form feed clears", 10, 2, 0x07, "\f", 1, 1, 0x07},
      {"split sequence waits", 1, 1, 0x07, "~[3", 1, 1, 0x07},
  };
  for (const AnsiCase& c : cases) {
    // One LocalAnsi serves the whole table, and SetUp does not reset its parser or saved cursor.
    // So the restore without a save stands before the case that saves, and the split sequence
    // stands last: a case after it would begin in the middle of a sequence.
    SetUp();
    console().GotoXY(c.startColumn, c.startRow);
    console().SetTextAttribute(c.startAttribute);
    Render(c.input);
    EXPECT_EQ(console().WhereX(), c.column) << c.name;
    EXPECT_EQ(console().WhereY(), c.row) << c.name;
    EXPECT_EQ(console().TextAttribute(), c.attribute) << c.name;
    // The name is compared as text, since == on two char pointers would compare addresses. State 3
    // means parameters are still being collected; a finished sequence leaves 0.
    EXPECT_EQ(ansi().state(), c.name == std::string("split sequence waits") ? 3 : 0) << c.name;
  }
}

TEST_F(LocalAnsiTest, SequenceSplitAcrossCallsIsCarriedOutAsOne) {
  Render("~[3");
  // The 3 kept from the first call and this 1 make 31. ANSI numbers red 1, while the attribute
  // byte has red at 4, so the X is drawn with 04h.
  Render("1mX");
  EXPECT_EQ(f.CharAt(1, 1), 'X');
  EXPECT_EQ(f.AttrAt(1, 1), 0x04);  // red on black
}

TEST_F(LocalAnsiTest, EscapeFollowedByOtherBytesIsDrawn) {
  Render("~x~~[2J");
  // ESC x draws ESC and x; ESC ESC [2J draws one ESC, then clears.
  EXPECT_EQ(f.CharAt(1, 1), ' ');
  EXPECT_EQ(console().WhereX(), 1);
  SetUp();
  Render("~x");
  EXPECT_EQ(f.CharAt(1, 1), 0x1B);
  EXPECT_EQ(f.CharAt(2, 1), 'x');
  SetUp();
  Render("~\t");  // drawn as a glyph, not a tab
  // The tab takes one cell in column 2 and leaves the cursor at 3; carried out as a tab it would
  // have moved to column 9.
  EXPECT_EQ(f.CharAt(2, 1), '\t');
  EXPECT_EQ(console().WhereX(), 3);
}

TEST_F(LocalAnsiTest, NulDrawsNothing) {
  console().GotoXY(10, 2);
  ansi().RenderLocalChar(0x00);
  EXPECT_EQ(console().WhereX(), 10);
  EXPECT_EQ(f.CharAt(10, 2), ' ');
}

TEST_F(LocalAnsiTest, QuestionMarkEndsSequenceAndRestIsText) {
  // The question mark is no parameter byte here, so the sequence is dropped at that point and 7h
  // is drawn from column 1.
  Render("~[?7h");
  EXPECT_EQ(f.Line(1), "7h");
}

TEST_F(LocalAnsiTest, BackspaceErasesLeftCharacter) {
  Render("ABCDEFGHIJ\b");
  EXPECT_EQ(f.Line(1), "ABCDEFGHI");
  EXPECT_EQ(console().WhereX(), 10);
  Render("\b");
  EXPECT_EQ(f.Line(1), "ABCDEFGH");
}

TEST_F(LocalAnsiTest, EraseToEndOfLineKeepsCursor) {
  // The cursor is put on the space in column 6, and the erase blanks from there to the end of the
  // row without moving it.
  Render("Hello world~[1;6H~[K");
  EXPECT_EQ(f.Line(1), "Hello");
  EXPECT_EQ(console().WhereX(), 6);
}

TEST_F(LocalAnsiTest, OverlongParametersStayInSequenceUntilFinalByte) {
  Render("~[1");
  const std::string semicolons(200, ';');
  // With the 1 before them, 601 parameter bytes arrive before the final m. If the sequence were
  // given up on overflow, the remaining semicolons would appear as text ahead of the Z.
  for (int i = 0; i < 3; ++i) Render(semicolons.c_str());
  Render("mZ");
  EXPECT_EQ(f.Line(1), "Z");
  EXPECT_EQ(console().TextAttribute(), 0x07);
}

TEST_F(LocalAnsiTest, BuildSgrRoundTripsEveryAttribute) {
  for (int a = 0; a < 256; ++a) {
    // Starts from an attribute other than the one under test, so a sequence that changed nothing
    // would be noticed. For 07h itself that start is 00h.
    console().SetTextAttribute(a == 0x07 ? 0x00 : 0x07);
    ansi().RenderLocal(DoorConsole::BuildSgr(static_cast<uint8_t>(a)));
    EXPECT_EQ(console().TextAttribute(), a) << "attribute " << a;
  }
}

// Runs of plain characters are drawn together; the screen, cursor and
// attribute end up as if every byte had been rendered on its own, in any
// window and across wraps and scrolls.
TEST(LocalAnsiRunTest, RunsDrawWhatSingleBytesDraw) {
  std::string glyphs;
  for (int c = 1; c < 256; ++c) glyphs.push_back(static_cast<char>(c));
  // Every byte that can end a run, at every place within eight bytes of its start.
  std::string ends;
  // Lengths 1 to 17 cover two full groups of eight and one byte more, so each ending byte falls at
  // each offset within a group.
  for (int before = 1; before <= 17; ++before)
    for (const char end : {'\0', '\a', '\b', '\t', '\n', '\f', '\r', '\x7f', '\x1f', '\x80'})
      ends += std::string(static_cast<std::size_t>(before), '\xb0') + end;
  const std::string texts[] = {
      WithEscapes("Plain text, then a long line that wraps past the edge of the window "
                  "and keeps going\r\nnext\tline\bX~[1;33mYellow~[0m ~x~[5C\x01\x1a\xff"),
      glyphs + glyphs + glyphs,
      std::string(2000, 'w') + "\n\n" + std::string(300, '\x7f') + "end",
      ends,
  };
  // A full window, a small one inside the screen, one a single row high where each wrap scrolls,
  // and one of two by two cells.
  const struct {
    int left, top, right, bottom;
  } windows[] = {{1, 1, 80, 23}, {11, 4, 40, 9}, {1, 25, 80, 25}, {79, 1, 80, 2}};
  for (const auto& w : windows) {
    for (const std::string& text : texts) {
      // Both fixtures are new for each window and text, so neither parser state nor screen
      // contents carry over from the pair before.
      testing::DoorFixture runs, bytes;
      for (testing::DoorFixture* f : {&runs, &bytes}) {
        f->door.console.SetWindow(w.left, w.top, w.right, w.bottom);
        f->door.console.SetTextAttribute(0x1E);
        f->door.console.ClearWindow();
      }
      // The texts are longer than one ShortString is given here, and the cuts at 200 bytes fall
      // without regard to runs or sequences, so state carried between calls is tested too.
      for (std::size_t at = 0; at < text.size(); at += 200)
        runs.door.ansi.RenderLocal(ShortString(text.substr(at, 200)));
      for (const char c : text) bytes.door.ansi.RenderLocalChar(static_cast<uint8_t>(c));
      // 4000 bytes are 80 x 25 cells of two bytes, the whole colour text screen, so a write
      // outside the window is caught as well.
      EXPECT_EQ(std::memcmp(runs.pc.memory().At(0xB800, 0), bytes.pc.memory().At(0xB800, 0), 4000),
                0)
          << w.left << "," << w.top;
      EXPECT_EQ(runs.door.console.WhereX(), bytes.door.console.WhereX());
      EXPECT_EQ(runs.door.console.WhereY(), bytes.door.console.WhereY());
      EXPECT_EQ(runs.door.console.TextAttribute(), bytes.door.console.TextAttribute());
      // The word at 0040:0050 holds the cursor of page 0, column in the low byte and row in the
      // high byte.
      EXPECT_EQ(runs.pc.memory().Read16(0x40, 0x50), bytes.pc.memory().Read16(0x40, 0x50))
          << "the BIOS cursor";
    }
  }
}

TEST(TakeNumberTest, TakesLeadingDigitsModulo65536) {
  ShortString text("70000;5");
  // 70000 - 65536 = 4464. The digits are removed from the caller's string and the semicolon stays,
  // so the caller can go on from there. Without a leading digit the result is 0 and the string is
  // unchanged, so the result alone does not tell a missing number from a zero.
  EXPECT_EQ(LocalAnsi::TakeNumber(text), 70000 % 65536);
  EXPECT_EQ(text, ShortString(";5"));
  ShortString none(";1");
  EXPECT_EQ(LocalAnsi::TakeNumber(none), 0);
  EXPECT_EQ(none, ShortString(";1"));
}

}  // namespace
}  // namespace quorvane
