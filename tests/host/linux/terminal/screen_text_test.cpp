/*
 * Checks how PC video memory, a character byte and an attribute byte per cell, becomes text for a
 * Linux terminal. The first tests look at single cells, the next at whole rows of a screen filled
 * by hand and read back as UTF-8 or ASCII. Cursor shapes and the wrapping of a message need no
 * screen and are checked on plain values.
 */
#include "host/linux/terminal/screen_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <vector>

#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

bool IsControl(char32_t c) {
  // U+0080 to U+009F count too, as terminals may obey them like escape sequences. U+00A0, the
  // glyph of byte 0xFF, lies just past them.
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Every byte of video memory is drawn as a glyph that takes one column and is
// no control character of any kind, in a Unicode locale and without one.
TEST(ScreenTextTest, EveryByteIsAPrintableGlyphOfOneColumn) {
  // wcwidth follows LC_CTYPE: in the "C" locale it would give -1 for glyphs outside ASCII.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = CellGlyph(static_cast<uint8_t>(byte), true);
    EXPECT_FALSE(IsControl(glyph)) << "byte " << byte;
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << "byte " << byte;
    const char32_t ascii = CellGlyph(static_cast<uint8_t>(byte), false);
    EXPECT_GE(ascii, 0x20u) << "byte " << byte;
    EXPECT_LT(ascii, 0x7Fu) << "byte " << byte;
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_CTYPE, "C");
}

TEST(ScreenTextTest, GlyphsAreCodePage437) {
  const struct {
    uint8_t byte;
    char32_t unicode;
    char ascii;
  } cases[] = {
      {0x00, U' ', ' '},      {0x01, U'\u263A', 'o'}, {0x07, U'\u2022', '*'},
      {0x1B, U'\u2190', '<'}, {'A', U'A', 'A'},       {0x7F, U'\u2302', '^'},
      {0x82, U'\u00E9', 'e'}, {0xB3, U'\u2502', '|'}, {0xC4, U'\u2500', '-'},
      {0xCD, U'\u2550', '='}, {0xDB, U'\u2588', '#'}, {0xE1, U'\u00DF', 'B'},
      {0xFE, U'\u25A0', '*'}, {0xFF, U'\u00A0', ' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellGlyph(c.byte, true), c.unicode) << std::hex << int{c.byte};
    EXPECT_EQ(CellGlyph(c.byte, false), static_cast<char32_t>(c.ascii)) << std::hex << int{c.byte};
  }
  // Typed back, each glyph but the blanks gives its byte again.
  for (int byte = 1; byte < 256; ++byte) {
    // Bytes 0x00 and 0x20 both draw a space, which can lead back to only one of them. 0xFF stays
    // in, since its blank is U+00A0.
    if (byte == 0x20) continue;
    EXPECT_EQ(Cp437FromUnicode(CellGlyph(static_cast<uint8_t>(byte), true)), byte) << byte;
  }
}

struct Screen {
  uint8_t cells[kScreenBytes];
  Screen() {
    for (std::size_t i = 0; i < kScreenBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  // Writes character bytes only and leaves the attributes alone. Nothing stops at the row's end:
  // longer text runs on into the next row.
  void Put(int column, int row, const char* text) {
    for (int i = 0; text[i]; ++i)
      cells[(row * kScreenColumns + column + i) * 2] = static_cast<uint8_t>(text[i]);
  }
};

TEST(ScreenTextTest, RowsForTheNormalScreenCarryNoControlBytes) {
  Screen screen;
  // The literal is split after \x9B because a hex escape swallows all hex digits behind it, here
  // the 31.
  screen.Put(0, 0,
             "\x1B[2J\x1B]0;owned\x07\x9B"
             "31m\r\n\b");
  // Four bytes is the longest UTF-8 character, and one more holds the terminating null.
  char line[kScreenColumns * 4 + 1];
  const std::size_t length = RowText(screen.cells, 0, true, line, sizeof(line));
  ASSERT_EQ(std::strlen(line), length);
  for (std::size_t i = 0; i < length; ++i) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the comparison.
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << i << " is " << int{byte};
  }
  EXPECT_EQ(std::string(line),
            "\u2190[2J\u2190]0;owned\u2022\u00A2"
            "31m\u266A\u25D9\u25D8");
}

TEST(ScreenTextTest, RowsEndAtTheirLastCharacterAndTheScreenAtItsLastRow) {
  Screen screen;
  char line[kScreenColumns * 4 + 1];
  // The result is one past the last row in use, counted from 0: a blank screen gives 0, text in
  // row 22 gives 23.
  EXPECT_EQ(LastUsedRow(screen.cells), 0);
  screen.Put(2, 0,
             "Quorvane 1.0\xE1"
             "5");
  screen.Put(0, 22, "File Not Found - QUORVANE.MNU");
  EXPECT_EQ(LastUsedRow(screen.cells), 23);
  RowText(screen.cells, 0, true, line, sizeof(line));
  EXPECT_EQ(std::string(line),
            "  Quorvane 1.0\u00DF"
            "5");
  RowText(screen.cells, 0, false, line, sizeof(line));
  EXPECT_EQ(std::string(line), "  Quorvane 1.0B5");
  RowText(screen.cells, 1, true, line, sizeof(line));
  EXPECT_EQ(std::string(line), "");
  // A whole row of wide glyphs still fits the buffer the header names.
  for (int column = 0; column < kScreenColumns; ++column)
    screen.cells[(24 * kScreenColumns + column) * 2] = 0xDB;
  // 0xDB becomes U+2588, three bytes in UTF-8, so a full row is three bytes a column.
  EXPECT_EQ(RowText(screen.cells, 24, true, line, sizeof(line)), std::size_t{kScreenColumns * 3});
}

TEST(ScreenTextTest, CursorShapes) {
  EXPECT_EQ(CursorVisibility(0x0607), 1);  // the usual underline
  EXPECT_EQ(CursorVisibility(0x2000), 0);  // hidden, as the status line hides it
  // The 0x2000 bit wins over the scan lines: 0x0607 alone is visible.
  EXPECT_EQ(CursorVisibility(0x2607), 0);
  EXPECT_EQ(CursorVisibility(0x0007), 2);  // a full block
  EXPECT_EQ(CursorVisibility(0x0407), 1);
}

// A message on a terminal too small for the door breaks between words.
TEST(ScreenTextTest, RowsBreakBetweenWords) {
  const std::string_view message =
      "Quorvane needs a terminal of at least 80 x 25 characters; this one is 70 x 20. The door "
      "goes on running: make the window larger to see it.";
  // Width counts bytes: at width 2, "G" and the two-byte letter after it would need three, so the
  // letter moves whole to the next row. Blanks at a break or at either end are dropped, and a word
  // longer than the width is cut.
  const struct {
    std::string_view text;
    std::size_t width;
    std::vector<std::string_view> rows;
  } cases[] = {
      {message,
       70,
       {"Quorvane needs a terminal of at least 80 x 25 characters; this one is",
        "70 x 20. The door goes on running: make the window larger to see it."}},
      {message,
       40,
       {"Quorvane needs a terminal of at least 80", "x 25 characters; this one is 70 x 20.",
        "The door goes on running: make the", "window larger to see it."}},
      {"a word exactly", 7, {"a word", "exactly"}},
      {"unbreakable", 4, {"unbr", "eaka", "ble"}},
      {"G\xC3\xBCl", 2, {"G", "\xC3\xBC", "l"}},
      {"  blanks   between  ", 8, {"blanks", "between"}},
      {"", 10, {}},
  };
  for (const auto& c : cases) {
    std::string_view rest = c.text;
    std::vector<std::string_view> rows;
    // Each call takes its row off the front of rest, and an empty row means that nothing is left.
    for (std::string_view row = TakeWrappedRow(rest, c.width); !row.empty();
         row = TakeWrappedRow(rest, c.width))
      rows.push_back(row);
    EXPECT_EQ(rows, c.rows) << c.text << " in " << c.width;
  }
}

}  // namespace
}  // namespace quorvane::host
