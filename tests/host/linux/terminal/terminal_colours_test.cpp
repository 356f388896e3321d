#include "host/linux/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <set>
#include <utility>

namespace quorvane::host {
namespace {

TEST(TerminalColoursTest, PcColoursAsCursesColours) {
  const int expected[16] = {COLOR_BLACK,     COLOR_BLUE,        COLOR_GREEN,      COLOR_CYAN,
                            COLOR_RED,       COLOR_MAGENTA,     COLOR_YELLOW,     COLOR_WHITE,
                            8 + COLOR_BLACK, 8 + COLOR_BLUE,    8 + COLOR_GREEN,  8 + COLOR_CYAN,
                            8 + COLOR_RED,   8 + COLOR_MAGENTA, 8 + COLOR_YELLOW, 8 + COLOR_WHITE};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(CursesColour(pc), expected[pc]) << "PC colour " << pc;
}

TEST(TerminalColoursTest, ModeFollowsWhatTheTerminalOffers) {
  const struct {
    bool hasColours;
    int colours, pairs;
    ColourMode expected;
  } cases[] = {
      {false, 256, 65536, ColourMode::kMonochrome},
      {true, 256, 65536, ColourMode::kSixteenColours},
      {true, 16, 256, ColourMode::kSixteenColours},
      {true, 16, 128, ColourMode::kEightColours},  // 127 settable pairs are not enough for 16
      {true, 8, 64, ColourMode::kEightColours},    // xterm, screen, the Linux console
      {true, 8, 63, ColourMode::kMonochrome},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseColourMode(c.hasColours, c.colours, c.pairs), c.expected)
        << c.colours << " colours, " << c.pairs << " pairs";
  }
}

// Every attribute, in every mode, looks as the PC showed it: the colours of its
// pair, bold for the bright half where there are only 8 colours, blink.
TEST(TerminalColoursTest, AllAttributesInEveryMode) {
  for (const ColourMode mode :
       {ColourMode::kSixteenColours, ColourMode::kEightColours, ColourMode::kMonochrome}) {
    std::set<std::pair<int, int>> pairsSeen;
    for (int attribute = 0; attribute < 256; ++attribute) {
      const int foreground = attribute & 0x0F;
      const int background = (attribute >> 4) & 0x07;
      const CellStyle style = StyleOf(static_cast<uint8_t>(attribute), mode);
      SCOPED_TRACE(testing::Message()
                   << "mode " << static_cast<int>(mode) << ", attribute " << std::hex << attribute);
      EXPECT_EQ(style.blink, (attribute & 0x80) != 0);
      if (mode == ColourMode::kMonochrome) {
        EXPECT_EQ(style.pair, 0);
        EXPECT_EQ(style.bold, foreground >= 8);
        EXPECT_EQ(style.reverse, background != 0);
        continue;
      }
      ASSERT_GE(style.pair, 1);
      ASSERT_LE(style.pair, PairCount(mode));
      const PairColours colours = ColoursOfPair(mode, style.pair);
      EXPECT_EQ(colours.background, CursesColour(background));
      EXPECT_FALSE(style.reverse);
      if (mode == ColourMode::kSixteenColours) {
        EXPECT_EQ(colours.foreground, CursesColour(foreground));
        EXPECT_FALSE(style.bold);
        EXPECT_FALSE(style.blank);
      } else if ((foreground & 7) == 7 && background == 7) {
        // The pair left out: a plain cell is a blank on light grey, a bright one dark on it.
        EXPECT_EQ(colours.foreground, COLOR_BLACK);
        EXPECT_EQ(style.blank, foreground == 7);
        EXPECT_EQ(style.bold, foreground == 15);
      } else {
        EXPECT_EQ(colours.foreground, CursesColour(foreground & 7));
        EXPECT_EQ(style.bold, foreground >= 8);
        EXPECT_FALSE(style.blank);
      }
      pairsSeen.insert({colours.foreground, colours.background});
    }
    // Distinct pairs for distinct colour combinations: no two pairs alike.
    if (mode != ColourMode::kMonochrome) {
      EXPECT_EQ(static_cast<int>(pairsSeen.size()), PairCount(mode));
    }
  }
}

}  // namespace
}  // namespace quorvane::host
